// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's own outside calls, wrapped only in its test build, through
// the store's fault points: the store's objects make none of them.
#include <cerrno>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "store_faults.h"

using store_faults::point;
using store_faults::reach;

extern "C" {

// Stands between the daemon's objects and the C library: under the linker's wrap option a call to
// fchown, say, lands in __wrap_fchown, and __real_fchown names the library's own. Each wrapper
// first asks reach whether this call is the one to fail. If so it gives the failure that call's
// callers expect, otherwise it passes the arguments through unchanged.
int __real_fchown(int fd, uid_t uid, gid_t gid);
int __real_mkdir(const char *path, mode_t mode);
int __real_fstatat64(int dir, const char *path, struct stat64 *st, int flags);
DIR *__real_fdopendir(int fd);
struct dirent64 *__real_readdir64(DIR *dir);
int __real_closedir(DIR *dir);
int __real_getpwnam_r(const char *login, struct passwd *pw, char *buffer, size_t size, struct passwd **out);
int __real_getpwuid_r(uid_t uid, struct passwd *pw, char *buffer, size_t size, struct passwd **out);
int __real_getgrnam_r(const char *name, struct group *gr, char *buffer, size_t size, struct group **out);

int __wrap_fchown(int fd, uid_t uid, gid_t gid)
{
    if (reach(point::fchown))
        return -1;
    return __real_fchown(fd, uid, gid);
}

int __wrap_mkdir(const char *path, mode_t mode)
{
    if (reach(point::mkdir))
        return -1;
    return __real_mkdir(path, mode);
}

// The 64-bit names matter: wrapping goes by symbol, and with large file offsets fstatat and
// readdir become these.
int __wrap_fstatat64(int dir, const char *path, struct stat64 *st, int flags)
{
    if (reach(point::fstatat))
        return -1;
    return __real_fstatat64(dir, path, st, flags);
}

DIR *__wrap_fdopendir(int fd)
{
    // A failed fdopendir does not take over the descriptor, so fd stays open here and is still the
    // caller's to close.
    if (reach(point::opendir))
        return nullptr;
    return __real_fdopendir(fd);
}

struct dirent64 *__wrap_readdir64(DIR *dir)
{
    // Null also means the end of the directory; only errno tells the caller which it was.
    if (reach(point::readdir))
        return nullptr;
    return __real_readdir64(dir);
}

// As with close, the stream is gone even when closedir reports an error.
int __wrap_closedir(DIR *dir)
{
    if (reach(point::closedir)) {
        __real_closedir(dir);
        // Set after the real close, which may change errno itself.
        errno = store_faults::error_of(point::closedir);
        return -1;
    }
    return __real_closedir(dir);
}

// The lookups give their error as their result.
int __wrap_getpwnam_r(const char *login, struct passwd *pw, char *buffer, size_t size, struct passwd **out)
{
    // A null result with a nonzero return is a failed lookup; with zero it would mean that no such
    // user exists.
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return store_faults::error_of(point::user_lookup);
    }
    return __real_getpwnam_r(login, pw, buffer, size, out);
}

int __wrap_getpwuid_r(uid_t uid, struct passwd *pw, char *buffer, size_t size, struct passwd **out)
{
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return store_faults::error_of(point::user_lookup);
    }
    return __real_getpwuid_r(uid, pw, buffer, size, out);
}

int __wrap_getgrnam_r(const char *name, struct group *gr, char *buffer, size_t size, struct group **out)
{
    // Groups share the users' point, so both kinds of lookup are reported under one name.
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return store_faults::error_of(point::user_lookup);
    }
    return __real_getgrnam_r(name, gr, buffer, size, out);
}

} // extern "C"
