// SPDX-License-Identifier: LGPL-2.1-or-later
// The set-up of a benchmark program that runs the real service: the tests'
// sandbox, the shipped bus policy, an empty store directory, the bus and
// the service.
#pragma once

#include "service/daemon.h"
#include "service/shipped_policy.h"
#include "support/system_bus.h"

namespace bench {

// Enters the sandbox and prepares it for the service. False after telling
// why not on standard error, as "PROGRAM: ...".
bool enter_service_sandbox(const char *program);

// Once in the sandbox: the system bus as a device has it, and kestrovald
// on it as its unit starts it.
struct device_service {
    sandbox::system_bus bus{service_test::system_bus_config};
    service_test::daemon service;

    // Whether both are running.
    bool start() { return bus.started() && service.start({"--keep", "HWID"}); }
};

} // namespace bench
