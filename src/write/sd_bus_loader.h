// SPDX-License-Identifier: LGPL-2.1-or-later
// The bus library, libsystemd, loaded on the first write that needs it:
// reading never pays for it, and a system without it can still read.
#pragma once

#include <systemd/sd-bus.h>

namespace kestroval {

// Every sd-bus function the writers call (all of them in libsystemd 221).
// The header's declarations give each pointer its type, so a signature
// that differs from the header's is a build error; the header is used for
// its declarations and types only, never linked.
// clang-format off
#define KESTROVAL_SD_BUS_FUNCTIONS(X)                                          \
    X(open_system)                                                             \
    X(message_new_method_call)                                                 \
    X(message_open_container)                                                  \
    X(message_append)                                                          \
    X(message_close_container)                                                 \
    X(call)                                                                    \
    X(message_unref)                                                           \
    X(close)                                                                   \
    X(unref)                                                                   \
    X(error_free)
// clang-format on

struct sd_bus_functions {
#define KESTROVAL_SD_BUS_POINTER(name) decltype(&::sd_bus_##name) name;
    KESTROVAL_SD_BUS_FUNCTIONS(KESTROVAL_SD_BUS_POINTER)
#undef KESTROVAL_SD_BUS_POINTER
};

// Loads "libsystemd.so.0" and resolves every function above, once per
// process, whichever thread comes first. Returns the functions, or null
// when the library or one of its functions is missing: the failure is
// kept, so this call and every later one in the process return null.
const sd_bus_functions *sd_bus_load() noexcept;

// The functions, for code that runs only after sd_bus_load() gave them
// (the owners of sd-bus objects, which exist only then).
const sd_bus_functions &sd_bus_loaded() noexcept;

} // namespace kestroval
