// SPDX-License-Identifier: LGPL-2.1-or-later
// The stand-in parameter service's object on a bus: it records every method
// call that reaches it, in order, and answers as told. Free of GoogleTest,
// so that a program of its own can serve it as well as the tests'
// param_service.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "shared/bus_contract.h"

namespace sandbox {

using records = std::vector<std::pair<std::string, std::string>>;

// One method call as it reached the service.
struct service_call {
    std::string sender;    // the unique name of the connection it came on
    std::string interface;
    std::string member;
    std::string signature;
    records params;        // the dictionary of a call with signature a{ss}, in order
};
void PrintTo(const service_call &call, std::ostream *os);

// How the service answers a call.
struct service_answer {
    enum class kind : char { success = 's', error = 'e', none = 'n', unexpected_reply = 'u' };

    kind what = kind::success;
    std::string error_name;
    // An error's message.
    std::string message = "answer of the stand-in";

    // An empty method return.
    static service_answer success() { return {}; }
    // An error of this name, with the stand-in's message or this one.
    static service_answer error(std::string name) { return {kind::error, std::move(name)}; }
    static service_answer error(std::string name, std::string message)
    {
        return {kind::error, std::move(name), std::move(message)};
    }
    // No answer at all: the caller waits for its time-out.
    static service_answer none() { return {kind::none, {}}; }
    // A method return carrying an argument no caller expects.
    static service_answer unexpected_reply() { return {kind::unexpected_reply, {}}; }
};

// A service of the library's first make has no AddParameters: the bus
// answers a call of it so.
inline service_answer answer_without_add()
{
    return service_answer::error(kestroval::bus::unknown_method);
}

// What the object keeps.
struct service_state {
    service_answer answer;
    std::vector<service_call> calls;
    // How a call of AddParameters is answered.
    service_answer add_answer = answer_without_add();
    // Called with each call as it arrives, when set.
    std::function<void(const service_call &)> on_call;
};

// Puts the object on `bus` and takes the service's name. Returns an empty
// text, or what failed. `state` must outlive the bus's processing.
std::string serve_on(sd_bus *bus, service_state &state);

} // namespace sandbox
