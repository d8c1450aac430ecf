// SPDX-License-Identifier: LGPL-2.1-or-later
// What the service serves: the store, the state it holds, and the run-time
// directory that shows it to readers.
#pragma once

#include "param_set.h"
#include "publish.h"
#include "schema.h"
#include "store.h"

namespace kestrovald {

struct served_state {
    // The declarations in force: read at the start and at each clear.
    service_schema schema;
    param_store store;
    // What the last good commit wrote.
    param_set params;
    run_dir_publisher publisher{schema};
    // Set when the run-time directory may not match params: a publish
    // failed, so the next request publishes everything again.
    bool publish_pending = false;
};

} // namespace kestrovald
