// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter service as the library sees it: where it lives on the bus,
// its two methods and what its answers mean to a caller.
#pragma once

#include <cerrno>

namespace kestroval {

inline constexpr char service_name[] = "com.vurn.KestrovalParameters1";
inline constexpr char service_path[] = "/com/vurn/KestrovalParameters1";
inline constexpr char service_interface[] = "com.vurn.KestrovalParameters1";

enum class service_method { set_parameters, clear_device };

constexpr const char *member_name(service_method method) noexcept
{
    return method == service_method::set_parameters ? "SetParameters" : "ClearDevice";
}

// The error number for a failed call of `method` whose answer carried the
// error name `name` (null when there was none): the service's own names
// have their numbers, every other name and none is ECOMM.
int errno_for_answer(service_method method, const char *name) noexcept;

// The writing functions return their result and leave it in errno, 0
// included; this is their last step, after everything is released.
inline int report(int result) noexcept
{
    errno = result;
    return result;
}

} // namespace kestroval
