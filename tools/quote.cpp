// SPDX-License-Identifier: LGPL-2.1-or-later
#include "quote.h"

#include <cstring>

#include "output.h"

namespace tool {

void put_shell_quoted(const char *value)
{
    put('\'');
    for (const char *p = value; *p != '\0';) {
        // For it's, the first run is the 2 bytes "it", then the quote is written escaped, then "s"
        // follows: 'it'\''s'.
        std::size_t run = std::strcspn(p, "'");
        put(p, run);
        p += run;
        if (*p == '\'') {
            put("'\\''");
            p++;
        }
    }
    put('\'');
}

bool is_shell_variable_name(const char *name)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // An empty name fails here on its NUL, so the loop below never starts beyond the end.
    if (!letter(name[0]))
        return false;
    for (const char *p = name + 1; *p != '\0'; p++)
        if (!letter(*p) && !(*p >= '0' && *p <= '9'))
            return false;
    return true;
}

} // namespace tool
