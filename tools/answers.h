// SPDX-License-Identifier: LGPL-2.1-or-later
// Telling what came of a request to the parameter service, from its whole
// answer: who may write, a service that does not run, the service's own
// message for a refusal, a change stored but not yet visible.
#pragma once

#include "shared/bus_contract.h"
#include "write/answer.h"

namespace tool {

// Reports the failed answer on standard error, as "kestroval: SUBJECT:
// ..." (the command's name as the subject); kind, what the request was,
// chooses the words of a storage failure.
void report_answer(const char *subject, kestroval::bus::caller_kind kind, const kestroval::service_answer &answer);

} // namespace tool
