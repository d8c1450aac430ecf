// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's object on the bus, as the bus contract names it: the
// interface com.vurn.KestrovalParameters1 at /com/vurn/KestrovalParameters1.
// Introspection comes from the vtable.
#pragma once

#include <systemd/sd-bus.h>

#include "options.h"
#include "sd_owners.h"
#include "served_state.h"

namespace kestrovald {

class run_dir_watch;

// What the methods may reach: the options requests are checked against, the
// state they change, and the watch of what others changed in the run-time
// directory, which is put right before a request.
struct bus_handle {
    const service_options &options;
    served_state &served;
    run_dir_watch &watch;
};

// Puts the object on bus, kept by slot; handle must outlive it. 0, or a
// negative errno.
int bus_interface_add(sd_bus *bus, bus_handle &handle, slot_ptr &slot) noexcept;

} // namespace kestrovald
