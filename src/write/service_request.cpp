// SPDX-License-Identifier: LGPL-2.1-or-later
#include "write/service_request.h"

#include <cstdint>

namespace kestroval {
namespace {

// 0 asks sd-bus for its default method-call time-out.
constexpr std::uint64_t default_timeout = 0;

} // namespace

service_request::service_request(bus::method method) noexcept : caller_(method.caller)
{
    // The bus library is loaded by the first request; without it there is
    // no bus to reach.
    const sd_bus_functions *functions = sd_bus_load();
    if (functions == nullptr)
        return;
    // A new connection every time: the library keeps no state, and a
    // connection may not be shared across threads or forks.
    if (functions->open_system(out_ptr(bus_)) < 0)
        return;
    functions->message_new_method_call(bus_.get(), out_ptr(call_), bus::service_name, bus::object_path,
                                       bus::interface_name, method.member);
}

int service_request::send() noexcept
{
    bus_error error;
    message_ptr reply;
    if (sd_bus_loaded().call(bus_.get(), call_.get(), default_timeout, error.get(), out_ptr(reply)) >= 0)
        return 0;
    return errno_for_answer(caller_, error.name());
}

} // namespace kestroval
