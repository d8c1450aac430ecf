// SPDX-License-Identifier: LGPL-2.1-or-later
#include "durable_file.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace kestrovald {
namespace {

// The new temporary file, or a negative errno.
int create(int dir, const char *temp, mode_t mode, kestroval::unique_fd &out) noexcept
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    out.reset(::openat(dir, temp, flags, mode));
    if (!out && errno == EEXIST) {
        // Left by an earlier commit whose cleanup failed: it was never
        // committed. O_EXCL stays, so nothing else is written through.
        if (::unlinkat(dir, temp, 0) < 0 && errno != ENOENT)
            return -errno;
        out.reset(::openat(dir, temp, flags, mode));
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

// Writes and syncs the open temporary file, then closes it (the close is
// checked too: it is the last word on the data).
int fill(kestroval::unique_fd file, std::string_view bytes, mode_t mode) noexcept
{
    if (int r = write_all(file.get(), bytes); r < 0)
        return r;
    // The mode exactly, whatever the umask; before the fsync, so the fsync
    // covers it.
    if (::fchmod(file.get(), mode) < 0)
        return -errno;
    if (::fsync(file.get()) < 0)
        return -errno;
    if (::close(file.release()) < 0)
        return -errno;
    return 0;
}

} // namespace

replace_result durable_replace(int dir, const char *temp, const char *target,
                               std::string_view bytes, mode_t mode) noexcept
{
    kestroval::unique_fd file;
    if (int r = create(dir, temp, mode, file); r < 0)
        return {r, replace_step::not_renamed};
    int r = fill(std::move(file), bytes, mode);
    if (r == 0 && ::renameat(dir, temp, dir, target) < 0)
        r = -errno;
    if (r < 0) {
        // Never committed: it goes. Its own failure changes nothing more.
        ::unlinkat(dir, temp, 0);
        return {r, replace_step::not_renamed};
    }
    if (::fsync(dir) < 0)
        return {-errno, replace_step::renamed};
    return {0, replace_step::done};
}

} // namespace kestrovald
