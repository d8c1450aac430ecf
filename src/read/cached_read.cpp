// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_get and kestroval_free: reads through the parameter table, with
// the override of "HWID" cached in a slot of its own.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "read/overrides.h"
#include "read/param_file.h"
#include "read/param_listing.h"
#include "read/param_table.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"

namespace kestroval {
namespace {

// The cached override of "HWID": not looked for yet (unset), looked for and
// absent (NOT_PRESENT), or a text the library owns.
enum class fixed_state : unsigned char { unset, NOT_PRESENT, text };

struct hwid_override {
    fixed_state state;
    char *text;
};

constinit hwid_override hwid_fixed{fixed_state::unset, nullptr};

// Looks the override up once per cache lifetime. False, with errno, when it
// exists but cannot be read: then it is looked for again next time.
bool load_hwid_fixed() noexcept
{
    if (hwid_fixed.state != fixed_state::unset)
        return true;
    if (char *text = param_file_read(hwid_override_param)) {
        hwid_fixed = {fixed_state::text, text};
        return true;
    }
    if (errno != ENOENT)
        return false;
    hwid_fixed.state = fixed_state::NOT_PRESENT;
    return true;
}

// Caches a value just read, in the table while it has room and beside it
// once it is full.
const char *cache(const char *name, malloc_ptr<char> value) noexcept
{
    if (param_table == nullptr && !param_table_create())
        return nullptr;
    if (kestroval_param *record = param_table_free_record())
        return param_table_fill(record, name, std::move(value));
    return param_overflow_add(name, std::move(value));
}

} // namespace
} // namespace kestroval

using namespace kestroval;

extern "C" KESTROVAL_EXPORT const char *kestroval_get(const char *name)
{
    if (name == nullptr) {
        // Loads the whole table in advance.
        param_list_all();
        return nullptr;
    }
    if (!param_name_is_valid(name)) {
        errno = EINVAL;
        return nullptr;
    }
    if (overrides_honoured() && std::strcmp(name, hwid_param) == 0) {
        if (!load_hwid_fixed())
            return nullptr;
        if (hwid_fixed.state == fixed_state::text)
            return hwid_fixed.text;
    }
    if (const char *cached = param_table_find(name))
        return cached;
    if (table_complete) {
        errno = ENOENT;
        return nullptr;
    }
    malloc_ptr<char> value(param_file_read(name));
    if (!value)
        return nullptr;
    return cache(name, std::move(value));
}

extern "C" KESTROVAL_EXPORT void kestroval_free(void)
{
    std::free(hwid_fixed.text);
    hwid_fixed = {fixed_state::unset, nullptr};
    param_table_release();
    param_overflow_release();
    // overrides_ignored keeps its state: it is a setting, not cached data.
}
