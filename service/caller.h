// SPDX-License-Identifier: LGPL-2.1-or-later
// Who may write: root, and the members of the writers' group. The bus
// policy says the same; this check holds also when the policy file is
// missing or edited.
#pragma once

#include <sys/types.h>

#include <systemd/sd-bus.h>

#include "declared.h"
#include "schema.h"

namespace kestrovald {

// Decides for the sender of m, by its effective uid as the bus daemon
// reports it (never read from /proc, where a pid may have been reused) and
// that uid's groups in the group database (where the bus policy finds them
// too). Returns 1 when it may write, 0 when not, or a negative errno when it
// cannot be told (refused as well). *uid is the caller's uid once known,
// (uid_t)-1 before. When it returns 0, *delegated holds the groups of
// writers= declarations in schema that the caller belongs to: the names it
// may write all the same.
int caller_may_write(sd_bus_message *m, const char *writers_group, const service_schema &schema, uid_t *uid,
                     delegation *delegated) noexcept;

} // namespace kestrovald
