// SPDX-License-Identifier: LGPL-2.1-or-later
#include "user_db.h"

#include <cerrno>
#include <cstdlib>

#include <grp.h>

namespace kestrovald {
namespace {

// Where a lookup gives up growing its buffer: no entry is this large.
constexpr std::size_t max_buffer = std::size_t{1} << 20;

// Runs lookup(buffer, size), a reentrant lookup returning an error number
// and a null result for "not found", with ever larger buffers while it
// reports ERANGE. 1 found, 0 not found, or a negative errno.
template <typename Lookup>
int lookup_growing(kestroval::malloc_ptr<char> &buffer, Lookup lookup) noexcept
{
    for (std::size_t size = 1024; size <= max_buffer; size *= 2) {
        buffer.reset(static_cast<char *>(std::malloc(size)));
        if (!buffer)
            return -ENOMEM;
        bool found = false;
        int r = lookup(buffer.get(), size, found);
        if (r == ERANGE)
            continue;
        if (r != 0)
            return -r;
        return found ? 1 : 0;
    }
    return -ERANGE;
}

} // namespace

int user_by_uid(uid_t uid, user_entry &out) noexcept
{
    return lookup_growing(out.buffer, [&](char *buf, std::size_t size, bool &found) {
        struct passwd *result = nullptr;
        int r = getpwuid_r(uid, &out.pw, buf, size, &result);
        found = result != nullptr;
        return r;
    });
}

int user_by_login(const char *login, user_entry &out) noexcept
{
    return lookup_growing(out.buffer, [&](char *buf, std::size_t size, bool &found) {
        struct passwd *result = nullptr;
        int r = getpwnam_r(login, &out.pw, buf, size, &result);
        found = result != nullptr;
        return r;
    });
}

int group_by_name(const char *name, gid_t *gid) noexcept
{
    struct group entry {};
    kestroval::malloc_ptr<char> buffer;
    int r = lookup_growing(buffer, [&](char *buf, std::size_t size, bool &found) {
        struct group *result = nullptr;
        int e = getgrnam_r(name, &entry, buf, size, &result);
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
        kestroval::malloc_ptr<gid_t> groups(
            static_cast<gid_t *>(std::malloc(static_cast<std::size_t>(count) * sizeof(gid_t))));
        if (!groups)
            return -ENOMEM;
        int n = count;
        if (getgrouplist(user.pw.pw_name, user.pw.pw_gid, groups.get(), &n) >= 0) {
            for (int i = 0; i < n; i++)
                if (groups.get()[i] == gid)
                    return 1;
            return 0;
        }
        if (n <= count)
            return -EIO;
        count = n;
    }
    return -EAGAIN;
}

} // namespace kestrovald
