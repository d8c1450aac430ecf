// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_get_all: the whole run-time directory read into the table.
#include "read/param_listing.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>

#include "export.h"
#include "read/param_file.h"
#include "read/param_table.h"
#include "shared/device.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"
#include "shared/unique_dir.h"

namespace kestroval {
namespace {

// Only regular files that name an ordinary parameter.
bool is_listed(const struct dirent &entry) noexcept
{
    return entry.d_type == DT_REG && param_name_is_listed(entry.d_name);
}

} // namespace

const kestroval_param *param_list_all() noexcept
{
    if (table_complete)
        return param_table;

    // Every text handed out from a partial table goes here; the override of
    // "HWID" and the values kept beside a full table do not.
    param_table_release();
    if (!param_table_create())
        return nullptr;

    unique_dir dir(::opendir(run_dir));
    if (!dir) {
        errno = EIO;
        return nullptr;
    }
    std::size_t count = 0;
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir.get());
        if (entry == nullptr) {
            // The end of the directory only when readdir reports no error: a
            // failed read must not pass for a complete listing.
            if (errno != 0) {
                errno = EIO;
                return nullptr;
            }
            table_complete = true;
            return param_table;
        }
        if (!is_listed(*entry))
            continue;
        malloc_ptr<char> value(param_file_read(entry->d_name));
        if (!value) {
            // Unreadable for this caller, or a name too long for a path.
            if (errno == EINVAL || errno == EACCES)
                continue;
            return nullptr;
        }
        if (param_table_fill(&param_table[count], entry->d_name, std::move(value)) == nullptr)
            return nullptr;
        if (++count == table_capacity)
            return param_table;
    }
}

} // namespace kestroval

extern "C" KESTROVAL_EXPORT const kestroval_param *kestroval_get_all(void)
{
    return kestroval::param_list_all();
}
