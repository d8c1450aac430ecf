// SPDX-License-Identifier: LGPL-2.1-or-later
#include "slot_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_write.h"
#include "store_format.h"

namespace kestrovald {

namespace {

// A slot opened for writing in place. Non-blocking, so that a FIFO put at
// its name is refused rather than waited on; a regular file ignores it.
int open_existing(int dir, const char *name) noexcept
{
    return ::openat(dir, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int open_slot(int dir, const char *name, kestroval::unique_fd &out, bool *created) noexcept
{
    *created = false;
    out.reset(open_existing(dir, name));
    if (out)
        return 0;
    if (errno != ENOENT)
        return -errno;
    out.reset(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return -errno;
    *created = true;
    // The mode exactly, whatever the umask.
    return ::fchmod(out.get(), 0600) < 0 ? -errno : 0;
}

int write_slot(int fd, std::string_view bytes, std::size_t old_size) noexcept
{
    // Just opened, the descriptor is at the start of the file.
    if (int r = write_all(fd, bytes); r < 0)
        return r;
    if (old_size > bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) < 0)
        return -errno;
    // The data and the size: a timestamp is not worth a journal commit.
    return ::fdatasync(fd) < 0 ? -errno : 0;
}

int void_slot(int dir, const char *name) noexcept
{
    static constexpr char no_magic[store_magic_size] = {};
    {
        kestroval::unique_fd fd(open_existing(dir, name));
        if (fd && write_all(fd.get(), {no_magic, sizeof no_magic}) == 0 && ::fdatasync(fd.get()) == 0)
            return 0;
        if (!fd && errno == ENOENT)
            return ::fsync(dir) < 0 ? -errno : 0;
    }
    if (::unlinkat(dir, name, 0) < 0 && errno != ENOENT)
        return -errno;
    return ::fsync(dir) < 0 ? -errno : 0;
}

} // namespace kestrovald
