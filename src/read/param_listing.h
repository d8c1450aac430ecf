// SPDX-License-Identifier: LGPL-2.1-or-later
// Listing the run-time directory into the parameter table.
#pragma once

#include "kestroval.h"

namespace kestroval {

// What kestroval_get_all returns: the table, or null and errno.
const kestroval_param *param_list_all() noexcept;

} // namespace kestroval
