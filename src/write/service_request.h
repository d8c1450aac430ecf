// SPDX-License-Identifier: LGPL-2.1-or-later
// One method call to the parameter service, on a system-bus connection of
// its own: the connection and the message live and die with the request.
#pragma once

#include "write/answer.h"
#include "write/bus_owners.h"
#include "write/service.h"

namespace kestroval {

class service_request {
public:
    // Opens the connection and creates the method call, without arguments
    // yet; false when either failed, or the bus library cannot be loaded.
    explicit service_request(bus::method method) noexcept;
    explicit operator bool() const noexcept { return call_ != nullptr; }

    // The call, for appending its arguments with sd_bus_loaded().
    sd_bus_message *message() const noexcept { return call_.get(); }

    // Sends the call and waits for the answer for the bus library's default
    // time-out. Returns 0 or the error number of the answer, which fills
    // answer (when not null) with the error's name and message.
    int send(service_answer *answer) noexcept;

    // For a request that cannot be made (no bus library, no connection, no
    // call or no argument built): ECOMM, told in answer when not null.
    int not_sent(service_answer *answer) const noexcept;

private:
    bus::caller_kind caller_;
    bool loaded_ = false;
    // Declared in this order so that the message goes before its connection.
    bus_ptr bus_;
    message_ptr call_;
};

} // namespace kestroval
