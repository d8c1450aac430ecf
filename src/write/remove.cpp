// SPDX-License-Identifier: LGPL-2.1-or-later
// Removing parameters: the tool's alone, through the internal write
// interface; the shared object exports no function for it.
#include <cerrno>

#include "write/service_request.h"
#include "write/writer.h"

namespace kestroval {
namespace {

// The names as one "as" argument, in order. Names are the service's to
// judge.
bool append_names(sd_bus_message *call, const char *const *names) noexcept
{
    const sd_bus_functions &functions = sd_bus_loaded();
    if (functions.message_open_container(call, SD_BUS_TYPE_ARRAY, "s") < 0)
        return false;
    for (const char *const *name = names; *name != nullptr; name++)
        if (functions.message_append(call, "s", *name) < 0)
            return false;
    return functions.message_close_container(call) >= 0;
}

} // namespace

int write_remove(const char *const *names, service_answer *answer) noexcept
{
    if (names == nullptr)
        return EINVAL;
    service_request request(bus::remove_parameters);
    if (!request || !append_names(request.message(), names))
        return request.not_sent(answer);
    return request.send(answer);
}

} // namespace kestroval
