// SPDX-License-Identifier: LGPL-2.1-or-later
// Sending a request of parameters to the service.
#pragma once

#include "kestroval.h"
#include "write/answer.h"
#include "write/service.h"

namespace kestroval {

// Sends method (SetParameters or AddParameters) with the records of params
// (not null), in order. Returns 0 or the error number, and fills answer
// when it is not null; setting errno is left to the caller.
int send_parameters(bus::method method, const kestroval_param *params, service_answer *answer) noexcept;

} // namespace kestroval
