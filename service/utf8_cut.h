// SPDX-License-Identifier: LGPL-2.1-or-later
// Cutting a text short without splitting a character: bus strings must be
// whole UTF-8, or no message can carry them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrovald {

// The length of the longest prefix of text of at most max bytes that ends
// between two UTF-8 characters.
constexpr std::size_t utf8_cut(std::string_view text, std::size_t max) noexcept
{
    if (text.size() <= max)
        return text.size();
    std::size_t n = max;
    // Continuation bytes are 10xxxxxx: back up to the start of a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        n--;
    return n;
}

} // namespace kestrovald
