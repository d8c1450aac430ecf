// SPDX-License-Identifier: LGPL-2.1-or-later
// A stand-in for the parameter service: it owns the service's bus name on a
// system_bus, records every call that reaches its object, in order, and
// answers as the test tells it.
//
//   sandbox::system_bus bus;
//   sandbox::param_service service(bus);
//   service.answer_with(sandbox::service_answer::error("com.example.Error"));
//   ... calls of the library ...
//   EXPECT_EQ(service.calls().size(), 1u);
//
// The service runs in a forked child of the process that starts it; it may
// be told and asked from that process and from its forked children.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/service_object.h"
#include "support/system_bus.h"

namespace sandbox {

class param_service {
public:
    // Starts the service and returns once it owns its name. On failure the
    // current test fails and started() is false.
    explicit param_service(const system_bus &bus, const service_answer &answer = {});
    // Stops the service, whatever the test's outcome.
    ~param_service();
    param_service(const param_service &) = delete;
    param_service &operator=(const param_service &) = delete;

    bool started() const { return pid_ > 0; }

    // How every call from now on is answered, but AddParameters.
    void answer_with(const service_answer &answer);
    // How AddParameters is answered from now on: UnknownMethod until told
    // otherwise, as by a service that does not have it.
    void answer_add_with(const service_answer &answer);

    // Every call received so far, in order of arrival.
    std::vector<service_call> calls();

    // Ends the service: its name has no owner any more. Safe to call twice.
    void stop();

private:
    void start(const system_bus &bus, const service_answer &answer);
    std::string request(const std::string &command);

    pid_t pid_ = -1;
    int control_ = -1;
};

} // namespace sandbox
