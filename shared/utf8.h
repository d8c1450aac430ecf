// SPDX-License-Identifier: LGPL-2.1-or-later
// The bus carries strings of valid UTF-8 only: the tool says so before it
// sends anything, and the service holds its defaults to what a request
// could carry. Escaping text from outside decodes it by the same rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestroval {

// Whether text is valid UTF-8 as D-Bus takes it: no overlong form, no
// surrogate, nothing above U+10FFFF.
bool is_valid_utf8(const char *text) noexcept;

// The length, 1 to 4 bytes, of the character that text begins with when it
// is valid UTF-8 by that rule, with *code its code point; 0 when it is not,
// or when text is empty (a sequence cut short is not valid).
std::size_t utf8_char(std::string_view text, char32_t *code) noexcept;

} // namespace kestroval
