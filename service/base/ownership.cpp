// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ownership.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

namespace kestrovald {
namespace {

using kestroval::unique_fd;

// The descriptor's mode, set through the kernel's name of it: an O_PATH
// descriptor takes no fchmod, and the path it was opened by could name
// something else by now.
int chmod_descriptor(int fd, mode_t mode) noexcept
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::chmod(path, mode) == 0 ? 0 : -errno;
}

// Gives what fd holds (as stat st found it) to root with mode, and logs what
// changed unless it was just made. 1 when something was changed, 0 when
// nothing was, or a negative errno.
int make_own(int fd, const struct stat &st, const char *shown, const char *name, mode_t mode, bool made) noexcept
{
    bool owner = st.st_uid != 0 || st.st_gid != 0;
    bool bits = (st.st_mode & 07777) != mode;
    // The owner first: a mode set while another user owns it, that user
    // could change again.
    if (owner && ::fchownat(fd, "", 0, 0, AT_EMPTY_PATH) != 0)
        return -errno;
    if (bits) {
        if (int r = chmod_descriptor(fd, mode); r < 0)
            return r;
    }
    if ((owner || bits) && !made)
        log_line(SD_NOTICE, "took over %s%s%s: owner %u:%u and mode %04o are now root's and %04o", shown,
                 name[0] != '\0' ? "/" : "", name, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                 static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(mode));
    return owner || bits ? 1 : 0;
}

} // namespace

int open_owned_dir(int parent, const char *name, const char *shown, mode_t mode, unique_fd &out) noexcept
{
    bool made = ::mkdirat(parent, name, mode) == 0;
    if (!made && errno != EEXIST)
        return -errno;
    unique_fd path(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!path)
        return -errno;
    struct stat st;
    if (::fstat(path.get(), &st) != 0)
        return -errno;
    if (!S_ISDIR(st.st_mode))
        return -ENOTDIR;
    // Made now, it has the mode the umask left.
    if (int r = make_own(path.get(), st, shown, "", mode, made); r < 0)
        return r;
    out.reset(::openat(path.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return out ? 0 : -errno;
}

int open_dir_to_lock(int parent, const char *name, const char *shown, mode_t mode, unique_fd &out,
                     bool *made, bool make) noexcept
{
    *made = make && ::mkdirat(parent, name, mode) == 0;
    if (make && !*made && errno != EEXIST)
        return -errno;
    // O_DIRECTORY refuses anything else before it is opened: a FIFO there
    // does not block the start.
    out.reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out)
        return 0;
    if (errno == ENOTDIR || errno == ELOOP)
        return -ENOTDIR;
    if (errno != EACCES)
        return -errno;
    return open_owned_dir(parent, name, shown, mode, out);
}

int own_dir(int fd, const char *shown, mode_t mode, bool made) noexcept
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -errno;
    int r = make_own(fd, st, shown, "", mode, made);
    return r < 0 ? r : 0;
}

int own_file(int dir, const char *name, const char *shown, mode_t mode) noexcept
{
    unique_fd path(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!path)
        return errno == ENOENT ? 0 : -errno;
    struct stat st;
    if (::fstat(path.get(), &st) != 0)
        return -errno;
    return S_ISREG(st.st_mode) ? make_own(path.get(), st, shown, name, mode, false) : 0;
}

} // namespace kestrovald
