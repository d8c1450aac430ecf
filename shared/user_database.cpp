// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cerrno>
#include <cstdlib>

#include <grp.h>

#include "shared/growing_lookup.h"
#include "shared/user_lookup.h"

namespace kestroval {

// Answers user and group questions from the system databases through the reentrant libc calls, run
// inside growing_lookup, which hands each attempt its buffer and size. A null result means no such
// entry, reported separately from the error number. The strings in a filled user_entry point into
// its buffer, so the entry must stay intact until user_in_group has read its login.
int user_by_login(const char *login, user_entry &out) noexcept
{
    return growing_lookup(_SC_GETPW_R_SIZE_MAX, out.buffer, [&](char *buf, std::size_t size, bool &found) {
        struct passwd *result = nullptr;
        int r = ::getpwnam_r(login, &out.pw, buf, size, &result);
        found = result != nullptr;
        return r;
    });
}

int group_by_name(const char *name, gid_t *gid) noexcept
{
    // The entry's strings point into the local buffer, so only the numeric gid leaves.
    struct group entry {};
    malloc_ptr<char> buffer;
    int r = growing_lookup(_SC_GETGR_R_SIZE_MAX, buffer, [&](char *buf, std::size_t size, bool &found) {
        struct group *result = nullptr;
        int e = ::getgrnam_r(name, &entry, buf, size, &result);
        found = result != nullptr;
        return e;
    });
    if (r > 0)
        *gid = entry.gr_gid;
    return r;
}

int user_in_group(const user_entry &user, gid_t gid) noexcept
{
    if (user.pw.pw_gid == gid)
        return 1;
    // getgrouplist says how many groups there are when the array is too
    // small; the count may grow between two calls, hence the loop.
    int count = 32;
    for (int tries = 0; tries < 8; tries++) {
        malloc_ptr<gid_t> groups(static_cast<gid_t *>(std::malloc(static_cast<std::size_t>(count) * sizeof(gid_t))));
        if (!groups)
            return -ENOMEM;
        int n = count;
        if (::getgrouplist(user.pw.pw_name, user.pw.pw_gid, groups.get(), &n) >= 0) {
            for (int i = 0; i < n; i++)
                if (groups.get()[i] == gid)
                    return 1;
            return 0;
        }
        // Failing without asking for more room is no size problem, so a retry would not help.
        if (n <= count)
            return -EIO;
        // With 40 groups the first pass fails at 32 and the second allocates 40.
        count = n;
    }
    return -EAGAIN;
}

} // namespace kestroval
