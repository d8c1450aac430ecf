// SPDX-License-Identifier: LGPL-2.1-or-later
// Lookups in the user and group databases, as the bus daemon makes them for
// its policy: a user by uid or login, a group by name, and whether a user
// belongs to a group. Each grows its buffer for as long as the database
// asks; what a failed lookup means is each caller's to say.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include "shared/growing_lookup.h"
#include "shared/malloc_ptr.h"

namespace kestroval {

// One user's entry, with the buffer its texts live in.
struct user_entry {
    struct passwd pw {};
    malloc_ptr<char> buffer;
};

// 1 with the entry filled, 0 when there is no such user, or a negative
// errno when the database cannot answer (-ENOMEM: no memory for the entry,
// -ERANGE: an entry larger than any real one). The lookup by uid is the
// library's too, so it is inline: the shared object gets it alone, without
// an object of its own to call.
inline int user_by_uid(uid_t uid, user_entry &out) noexcept
{
    return growing_lookup(_SC_GETPW_R_SIZE_MAX, out.buffer, [&](char *buf, std::size_t size, bool &found) {
        struct passwd *result = nullptr;
        int r = ::getpwuid_r(uid, &out.pw, buf, size, &result);
        found = result != nullptr;
        return r;
    });
}
int user_by_login(const char *login, user_entry &out) noexcept;

// 1 with *gid set, 0 when there is no such group, or a negative errno.
int group_by_name(const char *name, gid_t *gid) noexcept;

// 1 when the user is a member of group gid (as the primary group or in the
// group database), 0 when not, or a negative errno.
int user_in_group(const user_entry &user, gid_t gid) noexcept;

} // namespace kestroval
