// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/service_object.h"

#include <cstring>

#include "support/printing.h"

namespace sandbox {
namespace {

// sd-bus gives null for a header field the message lacks, and a std::string must not be built from
// null.
std::string text(const char *p)
{
    return p != nullptr ? p : "";
}

// Appends the entries in message order and keeps duplicate names. On false, params still holds
// what was read before the failure.
bool read_records(sd_bus_message *m, records &params)
{
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{ss}") < 0)
        return false;
    int r;
    // Entering gives 1 for an entry, 0 at the array's end and a negative number on error, hence
    // the check of r after the loop.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "ss")) > 0) {
        const char *name;
        const char *value;
        if (sd_bus_message_read(m, "ss", &name, &value) < 0 || sd_bus_message_exit_container(m) < 0)
            return false;
        params.emplace_back(name, value);
    }
    return r == 0 && sd_bus_message_exit_container(m) >= 0;
}

// Returning 0 leaves the message to sd-bus, and a positive number marks it as handled.
int on_call(sd_bus_message *m, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<service_state *>(userdata);
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr))
        return 0;
    service_call call{text(sd_bus_message_get_sender(m)), text(sd_bus_message_get_interface(m)),
                      text(sd_bus_message_get_member(m)), text(sd_bus_message_get_signature(m, 1)),
                      {}};
    // The marker follows any records already read, so a malformed call is still recorded and
    // answered.
    if (call.signature == "a{ss}" && !read_records(m, call.params))
        call.params.emplace_back("(unreadable)", "");
    if (state.on_call)
        state.on_call(call);
    // Chosen before the call is moved into the list below, which may leave its member empty. The
    // reference is to state, so the move does not touch it.
    const service_answer &answer =
        call.member == kestroval::bus::add_parameters.member ? state.add_answer : state.answer;
    state.calls.push_back(std::move(call));

    switch (answer.what) {
    case service_answer::kind::success:
        return sd_bus_reply_method_return(m, nullptr);
    case service_answer::kind::error:
        return sd_bus_reply_method_errorf(m, answer.error_name.c_str(), "%s", answer.message.c_str());
    case service_answer::kind::unexpected_reply:
        return sd_bus_reply_method_return(m, "s", "unexpected");
    case service_answer::kind::none:
        // Falls through to the return of 1: with 0, sd-bus would send an error of its own and the
        // caller would not wait.
        break;
    }
    return 1;
}

} // namespace

std::string serve_on(sd_bus *bus, service_state &state)
{
    int r;
    // The object is added before the name is requested, so whoever sees the name owned finds the
    // object there.
    if ((r = sd_bus_add_object(bus, nullptr, kestroval::bus::object_path, on_call, &state)) < 0)
        return std::string("adding the object: ") + std::strerror(-r);
    // Without flags the request does not queue: a name that has an owner already is an error.
    if ((r = sd_bus_request_name(bus, kestroval::bus::service_name, 0)) < 0)
        return std::string("requesting the name: ") + std::strerror(-r);
    return {};
}

// A call with two records prints as: Member(a{ss}) {"a": "1", "b": "2"} from sender on interface.
void PrintTo(const service_call &call, std::ostream *os)
{
    *os << call.member << "(" << call.signature << ")";
    if (!call.params.empty()) {
        const char *separator = " {";
        for (const auto &[name, value] : call.params) {
            *os << separator;
            print_bytes(name, os);
            *os << ": ";
            print_bytes(value, os);
            separator = ", ";
        }
        *os << "}";
    }
    *os << " from " << call.sender << " on " << call.interface;
}

} // namespace sandbox
