// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/required.h"

#include <cstdlib>

namespace sandbox {

bool required(std::string_view need)
{
    const char *list = std::getenv("KESTROVAL_TESTS_REQUIRE");
    std::string_view rest = list != nullptr ? list : "";
    // An unset variable is treated as an empty list, so the answer is then false.
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        // Items must match whole: "heap" is found in "sandbox,heap" on the second pass, but
        // "heaps" does not match. The last item has no comma, and substr up to npos takes it all.
        if (rest.substr(0, comma) == need)
            return true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
}

std::string missing(std::string_view need, std::string_view why)
{
    std::string text = "this run requires ";
    text.append(need).append(" (KESTROVAL_TESTS_REQUIRE), but ").append(why);
    return text;
}

} // namespace sandbox
