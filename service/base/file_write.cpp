// SPDX-License-Identifier: LGPL-2.1-or-later
#include "file_write.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "access_acl.h"

namespace kestrovald {
namespace {

// Gives the file its owner, unless uid is -1 (gid -1: its group stays). A
// new file is its creator's already, root's for the service: an fstat
// costs less than an fchown that would change nothing.
int give_owner(int fd, uid_t uid, gid_t gid) noexcept
{
    if (uid == static_cast<uid_t>(-1))
        return 0;
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return -errno;
    if (st.st_uid == uid && (gid == static_cast<gid_t>(-1) || st.st_gid == gid))
        return 0;
    return ::fchown(fd, uid, gid) < 0 ? -errno : 0;
}

// Fills, and when durable syncs, the open temporary file, then closes it.
int fill(kestroval::unique_fd file, std::string_view bytes, const file_attributes &attributes,
         durability how) noexcept
{
    if (int r = write_all(file.get(), bytes); r < 0)
        return r;
    // The mode exactly, whatever the umask; before the fsync, so that the
    // fsync covers it.
    if (::fchmod(file.get(), attributes.mode) < 0)
        return -errno;
    if (int r = give_owner(file.get(), attributes.uid, attributes.gid); r < 0)
        return r;
    if (!attributes.access_acl.empty() &&
        ::fsetxattr(file.get(), access_acl_name, attributes.access_acl.data(), attributes.access_acl.size(), 0) < 0)
        return -errno;
    if (how == durability::durable && ::fsync(file.get()) < 0)
        return -errno;
    if (::close(file.release()) < 0)
        return -errno;
    return 0;
}

} // namespace

int create_exclusive(int dir, const char *name, mode_t mode, kestroval::unique_fd &out) noexcept
{
    // Non-blocking as every open of the service's in the run-time
    // directory: nothing another process holds there (a lease) is waited on.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    out.reset(::openat(dir, name, flags, mode));
    if (!out && errno == EEXIST) {
        // O_EXCL stays: nothing else is ever written through.
        if (::unlinkat(dir, name, 0) < 0 && errno != ENOENT)
            return -errno;
        out.reset(::openat(dir, name, flags, mode));
    }
    return out ? 0 : -errno;
}

int write_all(int fd, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (done == 0)
            return -EIO;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

replace_result replace_file(int temp_dir, const char *temp, int target_dir, const char *target,
                            std::string_view bytes, const file_attributes &attributes, durability how) noexcept
{
    kestroval::unique_fd file;
    if (int r = create_exclusive(temp_dir, temp, 0600, file); r < 0)
        return {r, replace_step::not_renamed};
    int r = fill(std::move(file), bytes, attributes, how);
    if (r == 0 && ::renameat(temp_dir, temp, target_dir, target) < 0)
        r = -errno;
    if (r < 0) {
        // Never in place: it goes. Its own failure changes nothing more.
        ::unlinkat(temp_dir, temp, 0);
        return {r, replace_step::not_renamed};
    }
    if (how == durability::durable && ::fsync(target_dir) < 0)
        return {-errno, replace_step::renamed};
    return {0, replace_step::done};
}

} // namespace kestrovald
