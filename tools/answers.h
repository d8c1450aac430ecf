// SPDX-License-Identifier: LGPL-2.1-or-later
// Telling what came of a request to the parameter service, from its whole
// answer: who may write, a service that does not run, the service's own
// message for a refusal, a change stored but not yet visible.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/bus_contract.h"
#include "write/answer.h"

namespace tool {

// Reports the failed answer on standard error, as "kestroval: SUBJECT:
// ..." (the command's name as the subject); kind, what the request was,
// chooses the words of a storage failure. request_size, the bytes the
// request took at most on the bus (0: not told), is named when the bus
// dropped the connection.
// Which record of a request of `records` (from 0) a refusal of the service
// names: its own InvalidParameterError and the like, or the AccessDenied of
// a delegated writer's record outside its names. -1 when it names none.
long refused_record(const kestroval::service_answer &answer, std::size_t records);

void report_answer(const char *subject, kestroval::bus::caller_kind kind, const kestroval::service_answer &answer,
                   std::uint64_t request_size = 0);

} // namespace tool
