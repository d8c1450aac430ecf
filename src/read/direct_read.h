// SPDX-License-Identifier: LGPL-2.1-or-later
// Uncached reads with the "HWID" override.
#pragma once

namespace kestroval {

// What kestroval_get_single returns: a caller-owned text, or null and errno.
char *direct_read(const char *name) noexcept;

} // namespace kestroval
