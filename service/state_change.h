// SPDX-License-Identifier: LGPL-2.1-or-later
// One change of the served state, in the order that keeps every promise:
// the store first (what is not stored is never published or reported),
// then the run-time directory, then the caller's answer.
#pragma once

#include <systemd/sd-bus.h>

#include "param_set.h"
#include "schema.h"
#include "served_state.h"

namespace kestrovald {

// The state a request would leave: its parameters and, for a clear that
// read them afresh, the declarations that come in force with them.
struct next_state {
    param_set params;
    service_schema schema;
    bool declared = false; // schema is to replace the declarations in force
};

// Makes next the new state: committed to the store first, then, with
// next.declared, its declarations put in force, then published under them,
// then taken as the state. Returns 0, or a negative errno with error set to
// MediaError: either nothing changed (the commit failed; the declarations in
// force stay too), or the failed commit could not be undone and may come
// back at the next start, or the store holds next but the run-time
// directory does not show it all yet (it is published again with the next
// request and at the next start). Logs nothing: the request's line tells
// the outcome.
int state_change(served_state &served, next_state &next, sd_bus_error *error) noexcept;

} // namespace kestrovald
