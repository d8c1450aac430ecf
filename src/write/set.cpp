// SPDX-License-Identifier: LGPL-2.1-or-later
#include "write/set.h"

#include <cerrno>

#include "write/service_request.h"
#include "write/writer.h"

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

int send_parameters(bus::method method, const kestroval_param *params, service_answer *answer) noexcept
{
    service_request request(method);
    if (!request || !append_parameters(request.message(), params))
        return request.not_sent(answer);
    return request.send(answer);
}

int write_set(const kestroval_param *params, service_answer *answer) noexcept
{
    if (params == nullptr)
        return EINVAL;
    return send_parameters(bus::set_parameters, params, answer);
}

} // namespace kestroval
