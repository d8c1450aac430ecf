// SPDX-License-Identifier: LGPL-2.1-or-later
// The request of set and add, made of NAME=VALUE operands.
#pragma once

#include <kestroval.h>

#include "shared/malloc_ptr.h"
#include "tool.h"

namespace tool {

// The records, ended by a record whose name is null.
using request = kestroval::malloc_ptr<kestroval_param[]>;

// Makes the request of `count` operands of the form NAME=VALUE, each split
// in place at its first "=": a VALUE may hold "=", a NAME cannot. Returns
// keep_going, or the exit status after reporting an operand that is not of
// that form (exit_usage) or a lack of memory.
int make_request(const command &cmd, int count, char **operands, request &out);

} // namespace tool
