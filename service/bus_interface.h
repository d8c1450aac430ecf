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

// What the methods may reach: the options requests are checked against, and
// the state they change.
struct bus_handle {
    const service_options &options;
    served_state &served;
};

// Puts the object on bus, kept by slot; handle must outlive it. 0, or a
// negative errno.
int bus_interface_add(sd_bus *bus, bus_handle &handle, slot_ptr &slot) noexcept;

} // namespace kestrovald
