// SPDX-License-Identifier: LGPL-2.1-or-later
// Sending a request of parameters to the service.
#pragma once

#include "kestroval.h"

namespace kestroval {

// Sends "SetParameters" with the records of `params` (not null), in order.
// Returns 0 or the error number; setting errno is left to the caller.
int send_parameters(const kestroval_param *params) noexcept;

} // namespace kestroval
