// SPDX-License-Identifier: LGPL-2.1-or-later
// A private dbus-daemon serving as the system bus of the sandbox: it
// listens on the system bus's default socket in the sandbox's own /run, so
// the library finds it exactly as it would on a device.
#pragma once

#include <string>

#include <sys/types.h>

namespace sandbox {

inline constexpr char system_bus_socket[] = "/run/dbus/system_bus_socket";

class system_bus {
public:
    // Starts the daemon and returns once it listens: with the tests'
    // permissive configuration, or with config_file (a system bus's own,
    // which must name socket). On failure the current test fails and
    // started() is false.
    explicit system_bus(const char *config_file = nullptr, const char *socket = system_bus_socket);
    // Stops the daemon, whatever the test's outcome.
    ~system_bus();
    system_bus(const system_bus &) = delete;
    system_bus &operator=(const system_bus &) = delete;

    bool started() const { return pid_ > 0; }
    // The address the daemon printed once it listened.
    const std::string &address() const { return address_; }

    // Ends the daemon and removes its socket: from then on no system bus is
    // reachable. Safe to call twice.
    void stop();

private:
    void start(const char *config_file);

    pid_t pid_ = -1;
    std::string address_;
    std::string socket_;
};

} // namespace sandbox
