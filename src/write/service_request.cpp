// SPDX-License-Identifier: LGPL-2.1-or-later
#include "write/service_request.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestroval {
namespace {

// 0 asks sd-bus for its default method-call time-out.
constexpr std::uint64_t default_timeout = 0;

// Copies a text that may be null, cut to fit.
void copy_text(const char *text, char *out, std::size_t size) noexcept
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < size; i++)
        out[i] = text[i];
    out[i] = '\0';
}

} // namespace

service_request::service_request(bus::method method) noexcept : caller_(method.caller)
{
    // The bus library is loaded by the first request; without it there is
    // no bus to reach.
    const sd_bus_functions *functions = sd_bus_load();
    if (functions == nullptr)
        return;
    loaded_ = true;
    // A new connection every time: the library keeps no state, and a
    // connection may not be shared across threads or forks.
    if (functions->open_system(out_ptr(bus_)) < 0)
        return;
    functions->message_new_method_call(bus_.get(), out_ptr(call_), bus::service_name, bus::object_path,
                                       bus::interface_name, method.member);
}

int service_request::not_sent(service_answer *answer) const noexcept
{
    if (answer != nullptr) {
        answer->error = ECOMM;
        answer->stage = loaded_ ? request_stage::not_built : request_stage::not_loaded;
    }
    return ECOMM;
}

int service_request::send(service_answer *answer) noexcept
{
    bus_error error;
    message_ptr reply;
    int r = sd_bus_loaded().call(bus_.get(), call_.get(), default_timeout, error.get(), out_ptr(reply));
    int result = r >= 0 ? 0 : errno_for_answer(caller_, error.name());
    if (answer != nullptr) {
        answer->stage = request_stage::sent;
        answer->error = result;
        copy_text(error.name(), answer->name, sizeof answer->name);
        copy_text(error.message(), answer->message, sizeof answer->message);
    }
    return result;
}

} // namespace kestroval
