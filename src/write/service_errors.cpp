// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstring>

#include "write/service.h"

namespace kestroval {

// Turns an error name into its number by searching the contract's table in order; the number can
// depend on the caller.
int errno_for_answer(bus::caller_kind caller, const char *name) noexcept
{
    if (name == nullptr)
        return bus::other_answer;
    for (const bus::error &error : bus::errors)
        if (std::strcmp(error.name, name) == 0)
            return error.number_for(caller);
    return bus::other_answer;
}

} // namespace kestroval
