// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's one context: what it was told, the state it serves, and its
// bus and event loop. One thread runs it; requests are handled one at a
// time, to their end.
#pragma once

#include "bus_interface.h"
#include "options.h"
#include "run_dir_watch.h"
#include "sd_owners.h"
#include "served_state.h"

namespace kestrovald {

struct context {
    service_options options;
    served_state served;
    // Keeps the run-time directory there while the loop runs.
    run_dir_watch watch;
    // What the bus interface reaches of the three above.
    bus_handle handle{options, served, watch};
    event_ptr event;
    bus_ptr bus;
    slot_ptr object;
    source_ptr terminate;
    source_ptr interrupt;
};

// Locks the run-time directory and the store, opens the store, publishes
// it, and only then takes the name on the system bus and tells the service
// manager it is ready and serves until SIGTERM or SIGINT.
// Returns 0 after a signal, or a negative errno, logged, when it could not
// start or lost the bus (-ENOTCONN).
int context_run(context &c) noexcept;

} // namespace kestrovald
