// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's command line.
#pragma once

#include <cstddef>

#include "param_set.h"

namespace kestrovald {

// What a request may ask for.
struct limits {
    // Parameters a listing of the run-time directory may show: the
    // library's table holds 61 and is complete only when its listing ends
    // before the 61st, so 60 keeps every device's table complete.
    std::size_t max_parameters = 60;
    std::size_t max_value_bytes = 65536;
};

struct options {
    const char *store_dir = "/var/lib/kestroval";
    // Names ClearDevice keeps (the values are unused).
    param_set keep;
    limits request_limits;
    const char *writers_group = "kestroval";
};

// What options_parse found.
enum class parsed { run, done, bad };

// Reads argv into opts. parsed::done after printing --help or --version,
// parsed::bad after reporting a usage error on standard error.
parsed options_parse(int argc, char **argv, options &opts) noexcept;

} // namespace kestrovald
