// SPDX-License-Identifier: LGPL-2.1-or-later
// Values stored before a declaration was installed are kept and published
// as they are: the start tells each one that breaks its declaration, so
// that the image's maker or the administrator can put it right.
#pragma once

#include "param_set.h"
#include "schema.h"

namespace kestrovald {

// Logs one warning for each parameter of stored whose value breaks the
// declaration that covers it in schema: its name (escaped), the rule it
// breaks and where that was declared, never the value. Only the type can be
// broken by a value already stored: a write-once name is stored once
// whatever it holds, and the start gives a read-only name its default
// before this.
void log_stored_breaches(const service_schema &schema, const param_set &stored) noexcept;

} // namespace kestrovald
