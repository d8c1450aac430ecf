// SPDX-License-Identifier: LGPL-2.1-or-later
#include "write/set.h"

#include <cerrno>

#include "export.h"
#include "write/service_request.h"

namespace kestroval {
namespace {

// The request as one a{ss} argument: a dictionary entry per record, in the
// request's order. Names are the service's to judge.
bool append_parameters(sd_bus_message *call, const kestroval_param *params) noexcept
{
    const sd_bus_functions &functions = sd_bus_loaded();
    if (functions.message_open_container(call, SD_BUS_TYPE_ARRAY, "{ss}") < 0)
        return false;
    for (const kestroval_param *param = params; param->name != nullptr; param++) {
        const char *value = param->value != nullptr ? param->value : "";
        // Fails on a text that is not valid UTF-8, which D-Bus cannot carry.
        if (functions.message_append(call, "{ss}", param->name, value) < 0)
            return false;
    }
    return functions.message_close_container(call) >= 0;
}

} // namespace

int send_parameters(const kestroval_param *params) noexcept
{
    service_request request(bus::set_parameters);
    if (!request || !append_parameters(request.message(), params))
        return ECOMM;
    return request.send();
}

} // namespace kestroval

extern "C" KESTROVAL_EXPORT int kestroval_set(const kestroval_param *params)
{
    return kestroval::report(params == nullptr ? EINVAL : kestroval::send_parameters(params));
}
