// SPDX-License-Identifier: LGPL-2.1-or-later
#include <array>
#include <cerrno>
#include <string_view>

#include "write/service.h"

namespace kestroval {
namespace {

struct service_error {
    std::string_view name;
    int from_set;
    int from_clear;
};

// Clearing has no parameter to reject and no limit to reach, so only a
// storage failure means something of its own to its caller.
constexpr std::array<service_error, 3> service_errors{{
    {"com.vurn.KestrovalParameters1.InvalidParameterError", EINVAL, ECOMM},
    {"com.vurn.KestrovalParameters1.TooManyParametersError", ENOSPC, ECOMM},
    {"com.vurn.KestrovalParameters1.MediaError", EIO, EIO},
}};

} // namespace

int errno_for_answer(service_method method, const char *name) noexcept
{
    if (name == nullptr)
        return ECOMM;
    for (const service_error &row : service_errors)
        if (row.name == name)
            return method == service_method::set_parameters ? row.from_set : row.from_clear;
    return ECOMM;
}

} // namespace kestroval
