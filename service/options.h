// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's command line.
#pragma once

#include <cstddef>

#include "param_set.h"
#include "shared/bus_contract.h"
#include "shared/device.h"

namespace kestrovald {

// What a request may ask for.
struct request_limits {
    // Parameters a listing of the run-time directory may show: a listing
    // is complete only when it ends before reaching its capacity, so one
    // fewer keeps every device's listing complete.
    std::size_t max_parameters = kestroval::listing_capacity - 1;
    // Names a listing leaves out: the users' key files and the overrides.
    // A device has a few of each (the library itself knows three users
    // with a key of their own and one override); the bound keeps them, with
    // the value bound, from filling the store and /run.
    std::size_t max_unlisted = 16;
    // Places of max_parameters that a caller of a writers= group cannot
    // fill: root and the writers' group can still add a name (a factory's
    // SERIAL) when a delegated group has added all it may.
    std::size_t delegated_reserve = 8;
    std::size_t max_value_bytes = 65536;
};

struct service_options {
    const char *store_dir = "/var/lib/kestroval";
    // Names ClearDevice keeps (the values are unused).
    param_set keep;
    request_limits limits;
    const char *writers_group = kestroval::bus::writers_group;
    // --verbose: a request that changes nothing is logged too.
    bool verbose = false;
    // --check-defaults: check the defaults files below root and exit.
    bool check_defaults = false;
    const char *root = "";
    // --forget: the names to remove from the store of a stopped service.
    param_set forget;
    // The factory defaults, read at the start.
    param_set defaults;
};

// What options_parse found.
enum class parsed { run, done, bad, failed };

// Reads argv into opts. parsed::done after printing --help or --version,
// parsed::bad after reporting a usage error on standard error,
// parsed::failed after reporting that there was no memory for them.
parsed options_parse(int argc, char **argv, service_options &options) noexcept;

} // namespace kestrovald
