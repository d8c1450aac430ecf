// SPDX-License-Identifier: LGPL-2.1-or-later
// The library's writers as an internal interface: what kestroval_set,
// kestroval_add and kestroval_clear do, with the whole answer of the
// service. The shared object exports only the three functions; the tool
// links this interface statically (kestroval_client), so that it can say
// what the service said without a new export.
#pragma once

#include "kestroval.h"
#include "write/answer.h"

namespace kestroval {

// Each returns the error number its public function returns (without
// setting errno), and fills answer when it is not null.
int write_set(const kestroval_param *params, service_answer *answer) noexcept;
int write_add(const kestroval_param *params, service_answer *answer) noexcept;
int write_clear(service_answer *answer) noexcept;

// RemoveParameters of names (ended by a null pointer), for the tool alone:
// no public function removes. 0 or the error number as kestroval_set gives
// it.
int write_remove(const char *const *names, service_answer *answer) noexcept;

} // namespace kestroval
