// SPDX-License-Identifier: LGPL-2.1-or-later
// What a request asks for, checked whole before anything changes: the
// state that SetParameters or ClearDevice would leave.
#pragma once

#include <systemd/sd-bus.h>

#include "options.h"
#include "param_set.h"
#include "request_log.h"

namespace kestrovald {

// Reads the records of a SetParameters call (a{ss}) from m and makes next
// the state they would leave: state with each record set, the later of two
// records of one name winning. Every record is checked (the name rule, the
// longest value) and so is the count of parameters, in the records' order:
// the first refused record decides, and no record after it is read.
// Returns 0, or a negative errno with error set (InvalidParameterError
// naming the record, or TooManyParametersError) or unset: a malformed
// message (sd-bus names it), or -ENOMEM.
int request_read_set(sd_bus_message *m, const request_limits &limits, const param_set &state, param_set &next,
                     request_log &log, sd_bus_error *error) noexcept;

// Makes next the state ClearDevice leaves: the parameters of state named in
// keep. 0, or -ENOMEM.
int request_clear(const param_set &state, const param_set &keep, param_set &next) noexcept;

// The parameters a listing of the run-time directory would show for state.
std::size_t listed_count(const param_set &state) noexcept;

} // namespace kestrovald
