// SPDX-License-Identifier: LGPL-2.1-or-later
// Bytes from outside (a parameter's name, a file's name, a caller's
// message) as the tool's messages and the service's log show them: as text
// that can neither break a line nor drive a terminal. A name may hold any
// byte but "/".
#pragma once

#include <cstddef>
#include <string_view>

namespace kestroval {

// Control bytes, DEL, the C1 controls (U+0080 to U+009F: each byte of their
// UTF-8) and every byte that is not part of valid UTF-8 (shared/utf8.h)
// become \xHH, in lowercase hexadecimal; the form chooses the rest.
enum class escape_form : unsigned char {
    // A message of the tool: a newline as \n, quotes and backslashes as
    // they are.
    message,
    // Text between double quotes, as the service's log writes it: '"' and
    // '\\' as \xHH too, and a newline as \x0a.
    quoted,
};

// The most bytes that one byte of text becomes.
inline constexpr std::size_t escaped_byte_size = 4;

// Writes bytes into out (size bytes, at least 1) in form, each character
// whole or not at all, and terminates it. Returns how many bytes of bytes
// it took: all of them when size is at least escaped_byte_size times their
// number, plus 1.
std::size_t escape_text(std::string_view bytes, char *out, std::size_t size, escape_form form) noexcept;

} // namespace kestroval
