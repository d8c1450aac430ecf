// SPDX-License-Identifier: LGPL-2.1-or-later
// The C library's calls, wrapped. The objects under test are linked with
// --wrap=SYMBOL, so their calls of SYMBOL arrive at __wrap_SYMBOL here and
// the real one is __real_SYMBOL; nothing else in the process is affected.
// Every test build links all of them, wrapping each (a wrapper of a call
// the objects never make is never reached). This file must not allocate:
// that would be wrapped too.
#include <cerrno>
#include <cstdarg>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fault/engine.h"

using fault::point;
using fault::reach;

namespace {

// Takes at most one argument from args, which the calling wrapper has started and must end itself.
// A mode_t passed through "..." is fetched as an int of the same width and cast back, so mode bits
// such as 0600 come through unchanged.
mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Counts what an allocating call gave the wrapped objects.
template <typename T>
T *counted(T *p)
{
    // A null result holds no memory, so a real allocation failure leaves the count of live
    // allocations as it was.
    if (p)
        fault::count_allocation(1);
    return p;
}

} // namespace

extern "C" {

void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
char *__real_strdup(const char *text);
int __real_open64(const char *path, int flags, ...);
int __real_openat64(int dir, const char *path, int flags, ...);
int __real_fstat64(int fd, struct stat64 *st);
int __real_fstatat64(int dir, const char *path, struct stat64 *st, int flags);
ssize_t __real_read(int fd, void *buffer, size_t size);
ssize_t __real_write(int fd, const void *buffer, size_t size);
int __real_ftruncate64(int fd, off64_t length);
int __real_fdatasync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_fchown(int fd, uid_t uid, gid_t gid);
int __real_fchownat(int dir, const char *path, uid_t uid, gid_t gid, int flags);
int __real_chmod(const char *path, mode_t mode);
int __real_fsetxattr(int fd, const char *name, const void *value, size_t size, int flags);
ssize_t __real_lgetxattr(const char *path, const char *name, void *value, size_t size);
int __real_mkdirat(int dir, const char *path, mode_t mode);
int __real_flock(int fd, int operation);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int from_dir, const char *from, int to_dir, const char *to);
int __real_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
int __real_unlinkat(int dir, const char *path, int flags);
int __real_mkdir(const char *path, mode_t mode);
DIR *__real_opendir(const char *path);
DIR *__real_fdopendir(int fd);
struct dirent64 *__real_readdir64(DIR *dir);
int __real_closedir(DIR *dir);
int __real_getpwnam_r(const char *login, struct passwd *pw, char *buffer, size_t size, struct passwd **out);
int __real_getpwuid_r(uid_t uid, struct passwd *pw, char *buffer, size_t size, struct passwd **out);
int __real_getgrnam_r(const char *name, struct group *gr, char *buffer, size_t size, struct group **out);

void *__wrap_malloc(size_t size)
{
    return reach(point::malloc) ? nullptr : counted(__real_malloc(size));
}

void *__wrap_calloc(size_t count, size_t size)
{
    return reach(point::calloc) ? nullptr : counted(__real_calloc(count, size));
}

void *__wrap_realloc(void *p, size_t size)
{
    // A failed realloc leaves the old block valid and owned by the caller. Returning before the
    // real call keeps that true, and the block stays counted until it is freed.
    if (reach(point::realloc))
        return nullptr;
    void *grown = __real_realloc(p, size);
    // With a null p this acts as malloc and gives a new block. A block that was merely resized or
    // moved was counted when it was first handed out, so counting it again would make it look
    // leaked after its one free.
    if (grown && !p)
        fault::count_allocation(1);
    return grown;
}

// Freeing cannot fail, so it is no point and does not shift the numbering that arm() counts by.
void __wrap_free(void *p)
{
    // free(nullptr) is allowed and releases nothing; counting it would push the balance below the
    // true number of live blocks.
    if (p)
        fault::count_allocation(-1);
    __real_free(p);
}

char *__wrap_strdup(const char *text)
{
    // strdup gets its memory inside the C library, where --wrap does not reach, so the copy is
    // counted here, once, and not by the malloc wrapper.
    return reach(point::strdup) ? nullptr : counted(__real_strdup(text));
}

int __wrap_open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    // The list is ended before reach(), because the wrapper may return early after it, and a crash
    // does not return at all.
    va_end(args);
    if (reach(point::open))
        return -1;
    // The mode is passed on in every case; open ignores it when the flags create no file.
    return __real_open64(path, flags, mode);
}

int __wrap_openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    if (reach(point::openat))
        return -1;
    int fd = __real_openat64(dir, path, flags, mode);
    // O_CREAT without O_EXCL also succeeds on a file that already existed, and that is reported
    // too, since the result does not tell the two apart. An O_TMPFILE file has no name, so it is
    // not reported.
    if (fd >= 0 && (flags & O_CREAT))
        fault::notify_names_changed(dir);
    return fd;
}

int __wrap_fstat64(int fd, struct stat64 *st)
{
    if (reach(point::fstat))
        return -1;
    return __real_fstat64(fd, st);
}

int __wrap_fstatat64(int dir, const char *path, struct stat64 *st, int flags)
{
    if (reach(point::fstatat))
        return -1;
    return __real_fstatat64(dir, path, st, flags);
}

ssize_t __wrap_read(int fd, void *buffer, size_t size)
{
    if (reach(point::read))
        return -1;
    return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void *buffer, size_t size)
{
    if (reach(point::write))
        return -1;
    // The cut gives a short write, which the caller has to continue. With a limit of 3, a 10-byte
    // buffer goes out as 3, 3, 3 and 1 bytes, and each of these four calls is a point of its own
    // that can fail or crash. A limit of 0 leaves the size alone.
    if (fault::write_limit() && size > fault::write_limit())
        size = fault::write_limit();
    ssize_t done = __real_write(fd, buffer, size);
    // The check keeps an error's -1 from turning into a huge unsigned byte count.
    if (done > 0)
        fault::count_written(static_cast<size_t>(done));
    return done;
}

int __wrap_ftruncate64(int fd, off64_t length)
{
    if (reach(point::ftruncate))
        return -1;
    return __real_ftruncate64(fd, length);
}

int __wrap_fchmod(int fd, mode_t mode)
{
    if (reach(point::fchmod))
        return -1;
    return __real_fchmod(fd, mode);
}

int __wrap_fchown(int fd, uid_t uid, gid_t gid)
{
    if (reach(point::fchown))
        return -1;
    return __real_fchown(fd, uid, gid);
}

// The owner and the mode of what a descriptor holds, given by its path or
// by the descriptor alone, are the same points as fchown and fchmod.
int __wrap_fchownat(int dir, const char *path, uid_t uid, gid_t gid, int flags)
{
    if (reach(point::fchown))
        return -1;
    return __real_fchownat(dir, path, uid, gid, flags);
}

int __wrap_chmod(const char *path, mode_t mode)
{
    if (reach(point::fchmod))
        return -1;
    return __real_chmod(path, mode);
}

// A file's ACL is set with its mode and read back with what stands at its
// name: the same points as fchmod and fstatat.
int __wrap_fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    if (reach(point::fchmod))
        return -1;
    return __real_fsetxattr(fd, name, value, size, flags);
}

ssize_t __wrap_lgetxattr(const char *path, const char *name, void *value, size_t size)
{
    if (reach(point::fstatat))
        return -1;
    return __real_lgetxattr(path, name, value, size);
}

int __wrap_flock(int fd, int operation)
{
    // Unlocking counts as well as locking; when the failure hits LOCK_UN, the lock is still held.
    if (reach(point::flock))
        return -1;
    return __real_flock(fd, operation);
}

int __wrap_fsync(int fd)
{
    // An injected failure returns before the real call, so nothing is synced and the observer is
    // told nothing.
    if (reach(point::fsync))
        return -1;
    int result = __real_fsync(fd);
    if (result == 0)
        fault::notify_synced(fd);
    return result;
}

int __wrap_fdatasync(int fd)
{
    if (reach(point::fdatasync))
        return -1;
    int result = __real_fdatasync(fd);
    if (result == 0)
        fault::notify_synced(fd);
    return result;
}

// As on Linux, the descriptor is gone even when close reports an error.
int __wrap_close(int fd)
{
    if (reach(point::close)) {
        // Without the real close, an injected failure would leave a descriptor open that the
        // caller has already given up, and a test comparing open descriptors would see a leak.
        __real_close(fd);
        // Set again after the real close, which may have overwritten the errno that reach() left.
        errno = fault::error_of(point::close);
        return -1;
    }
    return __real_close(fd);
}

int __wrap_renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    if (reach(point::rename))
        return -1;
    int result = __real_renameat(from_dir, from, to_dir, to);
    if (result == 0)
        fault::notify_names_changed(to_dir);
    return result;
}

int __wrap_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    // The flags are not examined, so every renameat2 counts as this point, whatever it asks for.
    if (reach(point::rename_noreplace))
        return -1;
    int result = __real_renameat2(from_dir, from, to_dir, to, flags);
    if (result == 0)
        fault::notify_names_changed(to_dir);
    return result;
}

int __wrap_unlinkat(int dir, const char *path, int flags)
{
    // Removing a directory with AT_REMOVEDIR is the same point as removing a file.
    if (reach(point::unlink))
        return -1;
    int result = __real_unlinkat(dir, path, flags);
    if (result == 0)
        fault::notify_names_changed(dir);
    return result;
}

int __wrap_mkdir(const char *path, mode_t mode)
{
    if (reach(point::mkdir))
        return -1;
    // This call brings no directory descriptor to report, so unlike mkdirat it does not notify the
    // observer.
    return __real_mkdir(path, mode);
}

int __wrap_mkdirat(int dir, const char *path, mode_t mode)
{
    if (reach(point::mkdir))
        return -1;
    int result = __real_mkdirat(dir, path, mode);
    if (result == 0)
        fault::notify_names_changed(dir);
    return result;
}

DIR *__wrap_opendir(const char *path)
{
    if (reach(point::opendir))
        return nullptr;
    return __real_opendir(path);
}

DIR *__wrap_fdopendir(int fd)
{
    // On failure the descriptor still belongs to the caller, as with the real fdopendir, which
    // takes it over on success alone.
    if (reach(point::opendir))
        return nullptr;
    return __real_fdopendir(fd);
}

struct dirent64 *__wrap_readdir64(DIR *dir)
{
    // A null also marks the end of the directory, so a caller can tell the failure by errno alone,
    // which reach() has set.
    if (reach(point::readdir))
        return nullptr;
    return __real_readdir64(dir);
}

// As with close, the stream is gone even when closedir reports an error.
int __wrap_closedir(DIR *dir)
{
    if (reach(point::closedir)) {
        // Frees the stream and closes the descriptor beneath it, so that an injected failure leaks
        // neither.
        __real_closedir(dir);
        errno = fault::error_of(point::closedir);
        return -1;
    }
    return __real_closedir(dir);
}

// The lookups give their error as their result.
int __wrap_getpwnam_r(const char *login, struct passwd *pw, char *buffer, size_t size, struct passwd **out)
{
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return fault::error_of(point::user_lookup);
    }
    return __real_getpwnam_r(login, pw, buffer, size, out);
}

int __wrap_getpwuid_r(uid_t uid, struct passwd *pw, char *buffer, size_t size, struct passwd **out)
{
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return fault::error_of(point::user_lookup);
    }
    return __real_getpwuid_r(uid, pw, buffer, size, out);
}

int __wrap_getgrnam_r(const char *name, struct group *gr, char *buffer, size_t size, struct group **out)
{
    // Group lookups share the point of the user lookups, so a failure reported as user_lookup may
    // have hit either kind.
    if (reach(point::user_lookup)) {
        *out = nullptr;
        return fault::error_of(point::user_lookup);
    }
    return __real_getgrnam_r(name, gr, buffer, size, out);
}

} // extern "C"
