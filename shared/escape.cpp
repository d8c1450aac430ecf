// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/escape.h"

#include "shared/utf8.h"

namespace kestroval {
namespace {

bool shown_as_is(char32_t code, escape_form form) noexcept
{
    // A newline falls under the control codes here, so both forms escape it.
    if (code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f))
        return false;
    return form != escape_form::quoted || (code != '"' && code != '\\');
}

} // namespace

std::size_t escape_text(std::string_view bytes, char *out, std::size_t size, escape_form form) noexcept
{
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t used = 0, taken = 0;
    while (taken < bytes.size()) {
        char32_t code = 0;
        std::size_t length = utf8_char({bytes.data() + taken, bytes.size() - taken}, &code);
        // A byte that begins no valid character is escaped alone; the next
        // one may begin one.
        bool as_is = length != 0 && shown_as_is(code, form);
        std::size_t count = length != 0 ? length : 1;
        bool newline = !as_is && code == '\n' && length == 1 && form == escape_form::message;
        // A newline in a message needs 2 bytes; U+0085, two bytes in UTF-8, needs 8 as \xc2\x85.
        std::size_t needed = as_is ? count : newline ? 2 : escaped_byte_size * count;
        // Checked before anything is written, so a character is never cut; >= keeps a byte for the
        // terminator. With size 5 one escaped byte fits; with size 4 none does, and 0 is returned.
        if (used + needed >= size)
            break;
        if (as_is) {
            for (std::size_t i = 0; i < count; i++)
                out[used++] = bytes[taken + i];
        } else if (newline) {
            out[used++] = '\\';
            out[used++] = 'n';
        } else {
            for (std::size_t i = 0; i < count; i++) {
                // Unsigned, so that the shift below yields 0 to 15 even for bytes from 0x80 up:
                // 0xc2 gives 'c' and '2'.
                auto byte = static_cast<unsigned char>(bytes[taken + i]);
                out[used++] = '\\';
                out[used++] = 'x';
                out[used++] = hex[byte >> 4];
                out[used++] = hex[byte & 0xf];
            }
        }
        taken += count;
    }
    out[used] = '\0';
    return taken;
}

} // namespace kestroval
