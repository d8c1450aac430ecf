// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bus_interface.h"

#include <cerrno>
#include <cstring>

#include "bus_errors.h"
#include "caller.h"
#include "request.h"
#include "request_log.h"

namespace kestrovald {
namespace {

// A refused caller learns only that it is refused; nothing is read or
// changed for it.
int check_caller(sd_bus_message *m, const context &c, request_log &log, sd_bus_error *error) noexcept
{
    uid_t uid;
    int r = caller_may_write(m, c.opts.writers_group, &uid);
    log.set_uid(uid);
    if (r > 0)
        return 0;
    if (r < 0)
        return sd_bus_error_setf(error, error_access_denied, "the caller cannot be identified: %s",
                                 std::strerror(-r));
    return sd_bus_error_setf(error, error_access_denied, "only root and members of group %s may write",
                             c.opts.writers_group);
}

// The service's own failures are the device's: sd-bus would answer a
// handler's -ENOMEM with NoMemory, which clients cannot tell from a broken
// bus. A malformed message stays sd-bus's to name. An allocation that fails
// inside sd-bus before a handler runs (reading or parsing the message) is
// answered NoMemory by sd-bus itself.
int own_failure(int r, sd_bus_error *error) noexcept
{
    if (r != -ENOMEM || sd_bus_error_is_set(error))
        return r;
    return sd_bus_error_set(error, error_media, "out of memory; nothing changed");
}

int method_set_parameters(sd_bus_message *m, void *userdata, sd_bus_error *error) noexcept
{
    auto &c = *static_cast<context *>(userdata);
    request_log log("SetParameters");
    param_set next;
    int r = check_caller(m, c, log, error);
    if (r >= 0)
        r = request_read_set(m, c.opts.request_limits, c.state, next, log, error);
    if (r >= 0)
        r = context_change(c, next, error);
    r = own_failure(r, error);
    if (log.finish(r, error) < 0)
        return r;
    return sd_bus_reply_method_return(m, nullptr);
}

int method_clear_device(sd_bus_message *m, void *userdata, sd_bus_error *error) noexcept
{
    auto &c = *static_cast<context *>(userdata);
    request_log log("ClearDevice");
    param_set next;
    int r = check_caller(m, c, log, error);
    if (r >= 0)
        r = request_clear(c.state, c.opts.keep, next);
    if (r >= 0)
        r = context_change(c, next, error);
    r = own_failure(r, error);
    if (log.finish(r, error) < 0)
        return r;
    return sd_bus_reply_method_return(m, nullptr);
}

const sd_bus_vtable vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetParameters", "a{ss}", "", method_set_parameters, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ClearDevice", "", "", method_clear_device, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int bus_interface_add(context &c) noexcept
{
    sd_bus_slot *slot = nullptr;
    int r = sd_bus_add_object_vtable(c.bus.get(), &slot, object_path, interface_name, vtable, &c);
    c.object.reset(slot);
    return r;
}

} // namespace kestrovald
