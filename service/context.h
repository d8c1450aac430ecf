// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's one context: what it was told, its store, the state it
// serves, what it publishes, and its bus and event loop. One thread runs
// it; requests are handled one at a time, to their end.
#pragma once

#include "options.h"
#include "param_set.h"
#include "publish.h"
#include "sd_owners.h"
#include "store.h"

namespace kestrovald {

struct context {
    options opts;
    store db;
    // The state the store holds: what the last good commit wrote.
    param_set state;
    publisher out;
    // Set when the run-time directory may not match state: a publish
    // failed, so the next request publishes everything again.
    bool publish_pending = false;
    event_ptr event;
    bus_ptr bus;
    slot_ptr object;
    source_ptr terminate;
    source_ptr interrupt;
};

// Opens the store, publishes it, takes the name on the system bus, tells
// the service manager it is ready and serves until SIGTERM or SIGINT.
// Returns the exit status: 0 after a signal, 1 when it could not start or
// lost the bus.
int context_run(context &c) noexcept;

// Makes next the new state: committed to the store first, then published,
// then taken as the state. Returns 0, or a negative errno with error set
// to MediaError: either nothing changed (the commit failed), or the store
// holds next but the run-time directory does not show it all yet (it is
// published again with the next request and at the next start).
int context_change(context &c, param_set &next, sd_bus_error *error) noexcept;

} // namespace kestrovald
