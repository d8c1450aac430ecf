// SPDX-License-Identifier: LGPL-2.1-or-later
// Telling what came of a request to the parameter service, from its whole
// answer: who may write, a service that does not run, the service's own
// message for a refusal, a change stored but not yet visible.
#pragma once

#include "write/answer.h"

namespace tool {

// What the request was, for the words of a storage failure.
enum class request_kind : char { store, clear };

// Reports the failed answer on standard error, as "kestroval: SUBJECT:
// ..." (the command's name as the subject).
void report_answer(const char *subject, request_kind kind, const kestroval::service_answer &answer);

} // namespace tool
