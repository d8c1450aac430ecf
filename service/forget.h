// SPDX-License-Identifier: LGPL-2.1-or-later
// kestrovald --forget NAME...: names removed from the store while the
// service is stopped. A write-once parameter is never changed through the
// bus; a factory that stored a wrong one corrects it this way, as root on
// the device, and sets it again once the service runs.
#pragma once

#include "options.h"

namespace kestrovald {

// Opens the store as the service does (a running service holds it, and
// this stops), removes each name of options.forget that it holds in one
// commit, and tells each name. 0, or a negative errno, logged.
int forget_names(const service_options &options) noexcept;

} // namespace kestrovald
