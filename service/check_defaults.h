// SPDX-License-Identifier: LGPL-2.1-or-later
// kestrovald --check-defaults [--root DIR]: the declarations and the
// defaults files of the device, or of an image's tree, checked as the start
// checks them, and against each other.
#pragma once

#include "options.h"

namespace kestrovald {

// Checks and tells what it could not check on standard output. 0, or a
// negative errno once every refusal is logged.
int check_defaults(service_options &options) noexcept;

} // namespace kestrovald
