// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/direct_read.h"

#include <cerrno>
#include <cstring>

#include "export.h"
#include "kestroval.h"
#include "read/overrides.h"
#include "read/param_file.h"
#include "shared/param_name.h"

namespace kestroval {

constinit std::atomic<bool> overrides_ignored{false};

char *direct_read(const char *name) noexcept
{
    if (!param_name_is_valid(name)) {
        errno = EINVAL;
        return nullptr;
    }
    if (overrides_honoured() && std::strcmp(name, hwid_param) == 0) {
        // Any failure of the override, not only its absence, falls back to
        // the plain file; the error reported is then that file's, and a
        // fall-back that succeeds leaves errno as the caller had it.
        int saved = errno;
        if (char *fixed = param_file_read(hwid_override_param))
            return fixed;
        errno = saved;
    }
    return param_file_read(name);
}

} // namespace kestroval

extern "C" {

KESTROVAL_EXPORT char *kestroval_get_single(const char *name)
{
    return kestroval::direct_read(name);
}

KESTROVAL_EXPORT void kestroval_ignore_overrides(int ignore)
{
    kestroval::overrides_ignored.store(ignore != 0, std::memory_order_relaxed);
}

} // extern "C"
