// SPDX-License-Identifier: LGPL-2.1-or-later
// Printing of test values: bytes outside printable ASCII are escaped, so
// case names stay one readable line.
#pragma once

#include <ostream>
#include <string_view>

namespace sandbox {

inline void print_bytes(std::string_view bytes, std::ostream *os)
{
    static constexpr char hex[] = "0123456789abcdef";
    *os << '"';
    for (char ch : bytes) {
        auto byte = static_cast<unsigned char>(ch);
        if (ch == '\n')
            *os << "\\n";
        else if (byte < 0x20 || byte >= 0x7f || ch == '"' || ch == '\\')
            *os << "\\x" << hex[byte >> 4] << hex[byte & 0xf];
        else
            *os << ch;
    }
    *os << '"';
}

} // namespace sandbox
