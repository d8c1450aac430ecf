// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval-stand-in-service: the tests' stand-in for the parameter service
// as a program of its own, for demonstrations on a private system bus. It
// takes the service's name on the system bus, answers every call with
// success and prints each call on standard output. It is never installed.
//
//   kestroval-stand-in-service               serve, until killed
//   kestroval-stand-in-service --bus-config  print the tests' configuration
//                                            of dbus-daemon for the bus
//
// Serving, it prints "ready" once it owns the name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <systemd/sd-bus.h>

#include "support/bus_config.h"
#include "support/service_object.h"

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--bus-config") == 0) {
        std::cout << sandbox::bus_config;
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: kestroval-stand-in-service [--bus-config]\n");
        return 2;
    }
    sd_bus *bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        std::fprintf(stderr, "kestroval-stand-in-service: the system bus: %s\n", std::strerror(-r));
        return 1;
    }
    sandbox::service_state state;
    state.on_call = [](const sandbox::service_call &call) {
        std::cout << "stand-in service received ";
        sandbox::PrintTo(call, &std::cout);
        std::cout << std::endl;
    };
    std::string failure = sandbox::serve_on(bus, state);
    if (!failure.empty()) {
        std::fprintf(stderr, "kestroval-stand-in-service: %s\n", failure.c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (;;) {
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0 || (r = sd_bus_wait(bus, UINT64_MAX)) < 0) {
            std::fprintf(stderr, "kestroval-stand-in-service: %s\n", std::strerror(-r));
            return 1;
        }
    }
}
