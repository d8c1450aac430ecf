// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/utf8.h"

namespace kestroval {

// Validates and decodes UTF-8 one character at a time: is_valid_utf8 advances by the length
// utf8_char returns and stops at 0, which marks a bad sequence. Empty text is valid, but text must
// not be null, as its length is measured first.
bool is_valid_utf8(const char *text) noexcept
{
    std::string_view rest = text;
    while (!rest.empty()) {
        char32_t code;
        std::size_t length = utf8_char(rest, &code);
        if (length == 0)
            return false;
        rest.remove_prefix(length);
    }
    return true;
}

std::size_t utf8_char(std::string_view text, char32_t *code) noexcept
{
    if (text.empty())
        return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    std::size_t length;
    char32_t value, least;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; i++) {
        auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac gives 0x2, 0x82, then 0x20ac.
        value = value << 6 | (next & 0x3f);
    }
    // The bytes c0 80 decode to 0, under the two-byte least of 0x80, so they are refused as
    // overlong.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *code = value;
    return length;
}

} // namespace kestroval
