// SPDX-License-Identifier: LGPL-2.1-or-later
// The NAME operands of wait and watch: names that the run-time directory
// can hold.
#pragma once

#include "tool.h"

namespace tool {

// Checks each of the `count` names against the name rule. Returns
// keep_going, or exit_usage after reporting the first that fails: no file
// of that name can ever appear.
int check_names(const command &cmd, int count, char *const *names);

// Whether `name` is one of the `count` names; any name is when there are
// none.
bool is_selected(const char *name, int count, char *const *names);

} // namespace tool
