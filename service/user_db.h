// SPDX-License-Identifier: LGPL-2.1-or-later
// Lookups in the user and group databases, as the bus daemon makes them
// for its policy: by uid or login, and the groups a user belongs to. Each
// grows its buffer for as long as the database asks (ERANGE).
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include "common/malloc_ptr.h"

namespace kestrovald {

// One user's entry, with the buffer its texts live in.
struct user_entry {
    struct passwd pw {};
    kestroval::malloc_ptr<char> buffer;
};

// 1 with the entry filled, 0 when there is no such user, or a negative
// errno when the database cannot answer.
int user_by_uid(uid_t uid, user_entry &out) noexcept;
int user_by_login(const char *login, user_entry &out) noexcept;

// 1 with *gid set, 0 when there is no such group, or a negative errno.
int group_by_name(const char *name, gid_t *gid) noexcept;

// 1 when the user is a member of group gid (as the primary group or in the
// group database), 0 when not, or a negative errno.
int user_in_group(const user_entry &user, gid_t gid) noexcept;

} // namespace kestrovald
