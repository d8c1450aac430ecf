// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bus_interface.h"

#include <cerrno>
#include <cstring>

#include "announce.h"
#include "caller.h"
#include "defaults.h"
#include "request.h"
#include "request_log.h"
#include "run_dir_watch.h"
#include "shared/bus_contract.h"
#include "shared/out_ptr.h"
#include "state_change.h"

namespace kestrovald {
namespace {

namespace bus = kestroval::bus;

// A refused caller learns only that it is refused; nothing is read or
// changed for it.
// A caller that declarations let write some names goes on, *delegated
// saying which; a clear stays root's and the writers' group's.
int check_caller(sd_bus_message *m, bus::caller_kind kind, const bus_handle &handle, delegation &delegated,
                 request_log &log, sd_bus_error *error) noexcept
{
    const service_options &options = handle.options;
    uid_t uid;
    int r = caller_may_write(m, options.writers_group, handle.served.schema, &uid, &delegated);
    log.set_uid(uid);
    if (r > 0)
        return 1;
    if (r < 0)
        return sd_bus_error_setf(error, bus::access_denied, "%s%s", bus::refused_unidentified, std::strerror(-r));
    if (kind == bus::caller_kind::store && !delegated.empty())
        return 0;
    return sd_bus_error_setf(error, bus::access_denied, "%s%s may write", bus::refused_writer, options.writers_group);
}

// The service's own failures are the device's: sd-bus would answer a
// handler's -ENOMEM with NoMemory, which clients cannot tell from a broken
// bus. A malformed message stays sd-bus's to name. An allocation that fails
// inside sd-bus before a handler runs (reading or parsing the message) is
// answered NoMemory by sd-bus itself.
int enomem_as_media_error(int r, sd_bus_error *error) noexcept
{
    if (r != -ENOMEM || sd_bus_error_is_set(error))
        return r;
    return sd_bus_error_set(error, bus::media.name, "out of memory; nothing changed");
}

// What a method asks for, read from its call: next becomes the state it
// would leave. Nothing of the served state changes here. 0, or a negative
// errno with or without error set.
using request_reader = int (*)(sd_bus_message *m, const bus_handle &handle, const request_rules &rules,
                               next_state &next, request_log &log, sd_bus_error *error) noexcept;

// What follows the reading of a request (r: its outcome so far), the same
// for every method: change the state, announce what was published, reply;
// then the request's line, so that the caller does not wait for the log.
// The answer sd-bus would send for a failed handler is sent here, and the
// error cleared once logged: sd-bus answers a handler that returns with an
// error set, and this one has answered.
int serve_read_request(sd_bus_message *m, bus_handle &handle, int r, next_state &next, request_log &log,
                       sd_bus_error *error) noexcept
{
    if (r >= 0 && next.params == handle.served.params)
        log.note_unchanged();
    if (r >= 0)
        r = state_change(handle.served, next, error);
    r = enomem_as_media_error(r, error);
    // What was published, also by a change stored but not all published.
    int told = announce_changes(sd_bus_message_get_bus(m), handle.served.publisher.take_changes());
    if (told < 0)
        log.note_not_announced(told);
    int sent = r < 0 ? sd_bus_reply_method_errno(m, r, error) : sd_bus_reply_method_return(m, nullptr);
    log.finish(r, error);
    sd_bus_error_free(error);
    return sent;
}

// Every method has this shape: identify the caller, read the request,
// change the state, announce what was published, reply; and one log line
// tells what came of it.
template <const bus::method &Method, request_reader Read>
int handle_method(sd_bus_message *m, void *userdata, sd_bus_error *error) noexcept
{
    auto &handle = *static_cast<bus_handle *>(userdata);
    // A request finds the directory as the store has it: what others changed
    // is put back first, not only at the watch's next pass.
    handle.watch.settle();
    request_log log(Method.member, handle.options.verbose);
    next_state next;
    delegation delegated;
    int r = check_caller(m, Method.caller, handle, delegated, log, error);
    if (r >= 0) {
        request_rules rules{handle.served.schema, r > 0 ? nullptr : &delegated, handle.options.writers_group};
        r = Read(m, handle, rules, next, log, error);
    }
    return serve_read_request(m, handle, r, next, log, error);
}

template <record_mode Mode>
int read_records(sd_bus_message *m, const bus_handle &handle, const request_rules &rules, next_state &next,
                 request_log &log, sd_bus_error *error) noexcept
{
    return request_read_records(m, Mode, handle.options.limits, rules, handle.served.params, next.params, log,
                                error);
}

int read_remove(sd_bus_message *m, const bus_handle &handle, const request_rules &rules, next_state &next,
                request_log &log, sd_bus_error *error) noexcept
{
    return request_read_remove(m, rules, handle.served.params, next.params, log, error);
}

int read_clear_device(sd_bus_message *, const bus_handle &handle, const request_rules &, next_state &next,
                      request_log &, sd_bus_error *error) noexcept
{
    const service_options &options = handle.options;
    // Read afresh, under the rules of the start: what the image and the
    // administrator hold now is what a clear brings back, under the
    // declarations they hold now.
    // Both are read whatever the first finds; a broken defaults file is
    // told first, as it was before there were declarations.
    service_schema schema;
    char declared_why[512], why[512];
    int declared = schema_load("", owner_check::root, group_source::device, schema, declared_why,
                               sizeof declared_why);
    param_set defaults;
    int r = defaults_load("", options.limits, nullptr, owner_check::root, schema, defaults, why, sizeof why);
    if (r < 0)
        return sd_bus_error_setf(error, bus::media.name, "%s%s; nothing changed", bus::defaults_refused,
                                 why[0] != '\0' ? why : std::strerror(-r));
    if (declared < 0)
        return sd_bus_error_setf(error, bus::media.name, "%s%s; nothing changed", bus::declarations_refused,
                                 declared_why[0] != '\0' ? declared_why : std::strerror(-declared));
    const served_state &served = handle.served;
    r = request_clear(served.params, options.keep, schema, defaults, options.limits, next.params, error);
    if (r < 0)
        return r;
    // They come in force only once the clear is stored (state_change);
    // without declarations before or now, there is nothing to put in force.
    next.declared = !(served.schema.empty() && schema.empty());
    next.schema.swap(schema);
    return 0;
}

#define KESTROVALD_METHOD(method, read)                                                                        \
    SD_BUS_METHOD(method.member, method.in, method.out, (handle_method<method, read>), SD_BUS_VTABLE_UNPRIVILEGED)

const sd_bus_vtable vtable[] = {
    SD_BUS_VTABLE_START(0),
    KESTROVALD_METHOD(bus::set_parameters, read_records<record_mode::set>),
    KESTROVALD_METHOD(bus::add_parameters, read_records<record_mode::add>),
    KESTROVALD_METHOD(bus::remove_parameters, read_remove),
    KESTROVALD_METHOD(bus::clear_device, read_clear_device),
    SD_BUS_SIGNAL(bus::parameters_changed.member, bus::parameters_changed.signature, 0),
    SD_BUS_VTABLE_END,
};

#undef KESTROVALD_METHOD

} // namespace

int bus_interface_add(sd_bus *bus, bus_handle &handle, slot_ptr &slot) noexcept
{
    return sd_bus_add_object_vtable(bus, kestroval::out_ptr(slot), bus::object_path, bus::interface_name, vtable,
                                    &handle);
}

} // namespace kestrovald
