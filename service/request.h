// SPDX-License-Identifier: LGPL-2.1-or-later
// What a request asks for, checked whole before anything changes: the
// state that SetParameters, AddParameters or ClearDevice would leave.
#pragma once

#include <cstddef>

#include <systemd/sd-bus.h>

#include "declared.h"
#include "options.h"
#include "param_set.h"
#include "request_log.h"

namespace kestrovald {

// How the records of a request of parameters are taken.
enum class record_mode {
    set, // SetParameters: each record stored
    add, // AddParameters: the same, but no record may name a stored one
};

// Reads the records of a SetParameters or AddParameters call (a{ss}) from m
// and makes next the state they would leave: state with each record set,
// the later of two records of one name winning. Every record is checked
// (the name rule, the longest value, for add that it names no stored
// parameter) and so are both counts (the names a listing shows, and those
// it leaves out), in the records' order: the first refused record decides,
// and no record after it is read. So is each record's declaration (rules).
// Returns 0, or a negative errno with error set (InvalidParameterError or
// ParameterExistsError naming the record, AccessDenied for a record not
// delegated to the caller, TooManyParametersError naming the limit) or
// unset: a malformed message (sd-bus names it), or -ENOMEM. A caller of a
// writers= group adds no listed name past --max-parameters less
// --delegated-reserve; its refusal names the reserve.
int request_read_records(sd_bus_message *m, record_mode mode, const request_limits &limits,
                         const request_rules &rules, const param_set &state, param_set &next, request_log &log,
                         sd_bus_error *error) noexcept;

// Reads the names of a RemoveParameters call (as) from m and makes next the
// state without them. Every name must pass the name rule; one that is not
// stored is no error, unless its declaration keeps it. Returns 0, or a
// negative errno with error set (InvalidParameterError or AccessDenied
// naming the record) or unset: a malformed message, or -ENOMEM.
int request_read_remove(sd_bus_message *m, const request_rules &rules, const param_set &state, param_set &next,
                        request_log &log, sd_bus_error *error) noexcept;

// Makes next the state ClearDevice leaves: the parameters of state named in
// keep or declared keep or write-once in schema, with their values, and
// each default but those; a read-only name as the start leaves it
// (read_only.h), whatever keeps it. 0, or a negative
// errno with error set (TooManyParametersError: the kept names and the
// defaults together pass a limit, told as clear_fits tells it) or unset
// (-ENOMEM).
int request_clear(const param_set &state, const param_set &keep, const service_schema &schema,
                  const param_set &defaults, const request_limits &limits, param_set &next,
                  sd_bus_error *error) noexcept;

// Whether the defaults and the names of keep (those of stored alone, when
// given: what a clear keeps) fit both limits together. false with why (size
// bytes, terminated) naming the defaults' count, the kept names beyond them
// and the limit.
bool clear_fits(const param_set &defaults, const param_set &keep, const param_set *stored,
                const request_limits &limits, char *why, std::size_t size) noexcept;

// The parameters a listing of the run-time directory would show for state;
// the rest of state.size() are those it leaves out (key files and
// overrides).
std::size_t listed_count(const param_set &state) noexcept;

} // namespace kestrovald
