// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter service as the library's writers see it: its answers as
// error numbers, and how a writing function returns its result.
#pragma once

#include <cerrno>

#include "shared/bus_contract.h"

namespace kestroval {

// The error number for a failed call from `caller` whose answer carried the
// error name `name` (null when there was none): the service's own names
// have their numbers, every other name and none is ECOMM.
int errno_for_answer(bus::caller_kind caller, const char *name) noexcept;

// The writing functions return their result and leave it in errno, 0
// included; this is their last step, after everything is released.
inline int set_errno(int result) noexcept
{
    errno = result;
    return result;
}

} // namespace kestroval
