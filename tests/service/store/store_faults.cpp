// SPDX-License-Identifier: LGPL-2.1-or-later
// The wrapped calls. The store's objects are linked with --wrap=SYMBOL into
// a shared object, so their calls of SYMBOL arrive at __wrap_SYMBOL here and
// the real one is __real_SYMBOL; nothing else in the process is affected.
// This file must not call malloc itself: that would be wrapped too.
#include "store_faults.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace store_faults {
namespace {

// The number of the use to hit, counted from 1. hit() raises count before comparing, so 0 never
// matches: arm(0) turns injection off while the counting goes on.
long armed = 0;
action armed_action = action::fail;
long count = 0;
bool failed = false;
point failed_point = point::malloc;
// Blocks obtained and not yet freed through the wrappers. arm() does not reset it, so a leak shows
// as the difference between two readings.
long allocations = 0;
std::size_t written = 0;
// The most bytes one write may pass on; 0 means no limit. It stays in force across arm().
std::size_t write_limit = 0;
observer *watcher = nullptr;

struct point_row {
    const char *name;
    int error;
};

// What each call gives when it fails: the errors a full, failing or
// read-only medium and a short memory give.
constexpr point_row rows[] = {
    {"malloc", ENOMEM}, {"realloc", ENOMEM}, {"open", EACCES},  {"openat", ENOSPC},
    {"fstat", EIO},     {"read", EIO},       {"write", ENOSPC}, {"fchmod", EPERM},
    {"fsync", EIO},     {"close", EIO},      {"rename", EIO},   {"rename (no replace)", EROFS},
    {"unlink", EIO},    {"fchown", EIO},     {"mkdir", ENOSPC},   {"fstatat", EIO},
    {"opendir", ENOMEM}, {"readdir", EIO},    {"closedir", EIO},  {"user lookup", EIO},
};
// Rows are looked up by the point's number, so they must stand in the order of the enum; this
// checks only how many there are.
static_assert(sizeof rows / sizeof rows[0] == static_cast<int>(point::count_));

// True when this use of p is the one to fail; does not return when it is
// the one to crash.
bool hit(point p)
{
    // The observer hears of each use before it is counted or failed, and so before the real call
    // changes anything.
    if (watcher)
        watcher->before(p);
    // With arm(3), the first two uses bring count to 1 and 2 and go through, the third is hit, and
    // the fourth makes 4 and goes through again: one failure per arm().
    if (++count != armed)
        return false;
    // Stopping freezes the process right before the call, with no exit handlers run and no buffers
    // flushed. wait_for() in the parent then sees the stop and kills it.
    if (armed_action == action::crash) {
        ::kill(::getpid(), SIGSTOP);
        _exit(127); // continued instead of killed: never the point's call
    }
    failed = true;
    failed_point = p;
    errno = rows[static_cast<int>(p)].error;
    return true;
}

void names_changed(int dir)
{
    if (watcher)
        watcher->names_changed(dir);
}

} // namespace

// Puts a use that has no wrapper here into the same count. On true, errno is already set and the
// caller has to fail by itself.
bool reach(point p)
{
    return hit(p);
}

const char *name(point p)
{
    return rows[static_cast<int>(p)].name;
}

int error_of(point p)
{
    return rows[static_cast<int>(p)].error;
}

// Counting restarts here, so nth is relative to this call. It also clears the record of an
// injected failure, so ask injected() before disarming with arm(0).
void arm(long nth, action what)
{
    armed = nth;
    armed_action = what;
    count = 0;
    failed = false;
    written = 0;
}

long reached()
{
    return count;
}

bool injected(point *which)
{
    // which is written only when a failure was injected; otherwise the caller's variable keeps its
    // old value.
    if (failed)
        *which = failed_point;
    return failed;
}

long live_allocations()
{
    return allocations;
}

void limit_writes(std::size_t max)
{
    write_limit = max;
}

std::size_t bytes_written()
{
    return written;
}

int wait_for(pid_t child)
{
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child too; without it a child at its crash
    // point would be waited for forever. The second waitpid reaps the killed child, so the status
    // returned shows SIGKILL. A child that exited by itself keeps its own status.
    if (::waitpid(child, &status, WUNTRACED) != child)
        return -1;
    if (WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        if (::waitpid(child, &status, 0) != child)
            return -1;
    }
    return status;
}

void observe(observer *o)
{
    watcher = o;
}

} // namespace store_faults

using store_faults::hit;
using store_faults::point;

extern "C" {

void *__real_malloc(size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
// --wrap matches symbols, not source names: with 64-bit file offsets, open, openat and fstat
// arrive under these names.
int __real_open64(const char *path, int flags, ...);
int __real_openat64(int dir, const char *path, int flags, ...);
int __real_fstat64(int fd, struct stat64 *st);
ssize_t __real_read(int fd, void *buffer, size_t size);
ssize_t __real_write(int fd, const void *buffer, size_t size);
int __real_fchmod(int fd, mode_t mode);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int from_dir, const char *from, int to_dir, const char *to);
int __real_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
int __real_unlinkat(int dir, const char *path, int flags);

void *__wrap_malloc(size_t size)
{
    if (hit(point::malloc))
        return nullptr;
    void *p = __real_malloc(size);
    if (p)
        ++store_faults::allocations;
    return p;
}

void *__wrap_realloc(void *p, size_t size)
{
    if (hit(point::realloc))
        return nullptr;
    void *grown = __real_realloc(p, size);
    // Only a realloc of null adds a block. Growing an existing one leaves the number as it was,
    // and a failed call leaves the old block live and counted.
    if (grown && !p)
        ++store_faults::allocations;
    return grown;
}

void __wrap_free(void *p)
{
    // Freeing null is allowed and gives nothing back, so it must not lower the count. There is no
    // point here, as free has no failure to report.
    if (p)
        --store_faults::allocations;
    __real_free(p);
}

int __wrap_open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (hit(point::open))
        return -1;
    return __real_open64(path, flags, mode);
}

int __wrap_openat64(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (hit(point::openat))
        return -1;
    int fd = __real_openat64(dir, path, flags, mode);
    // The result does not tell whether the file was new, so opening an existing one with O_CREAT
    // is reported as well.
    if (fd >= 0 && (flags & O_CREAT))
        store_faults::names_changed(dir);
    return fd;
}

int __wrap_fstat64(int fd, struct stat64 *st)
{
    if (hit(point::fstat))
        return -1;
    return __real_fstat64(fd, st);
}

ssize_t __wrap_read(int fd, void *buffer, size_t size)
{
    if (hit(point::read))
        return -1;
    return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void *buffer, size_t size)
{
    if (hit(point::write))
        return -1;
    // Forces short writes: with a limit of 10, a write of 25 bytes passes on 10 and returns 10.
    // The caller has to come back for the rest, and each return is a further point.
    if (store_faults::write_limit && size > store_faults::write_limit)
        size = store_faults::write_limit;
    ssize_t done = __real_write(fd, buffer, size);
    if (done > 0)
        store_faults::written += static_cast<size_t>(done);
    return done;
}

int __wrap_fchmod(int fd, mode_t mode)
{
    if (hit(point::fchmod))
        return -1;
    return __real_fchmod(fd, mode);
}

int __wrap_fsync(int fd)
{
    if (hit(point::fsync))
        return -1;
    int result = __real_fsync(fd);
    // Only a sync that succeeded is reported, as a failed one gives no promise that the data is on
    // the disk.
    if (result == 0 && store_faults::watcher)
        store_faults::watcher->synced(fd);
    return result;
}

// As on Linux, the descriptor is gone even when close reports an error.
int __wrap_close(int fd)
{
    if (hit(point::close)) {
        __real_close(fd);
        // Set again after the real close, which may have changed the errno that hit() left.
        errno = store_faults::error_of(point::close);
        return -1;
    }
    return __real_close(fd);
}

int __wrap_renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    if (hit(point::rename))
        return -1;
    int result = __real_renameat(from_dir, from, to_dir, to);
    if (result == 0)
        store_faults::names_changed(to_dir);
    return result;
}

int __wrap_renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    // Counted apart from plain rename, with an error of its own: EROFS here, EIO there.
    if (hit(point::rename_noreplace))
        return -1;
    int result = __real_renameat2(from_dir, from, to_dir, to, flags);
    if (result == 0)
        store_faults::names_changed(to_dir);
    return result;
}

int __wrap_unlinkat(int dir, const char *path, int flags)
{
    if (hit(point::unlink))
        return -1;
    int result = __real_unlinkat(dir, path, flags);
    // Reported once the name is really gone; the attempt itself was already announced through
    // hit().
    if (result == 0)
        store_faults::names_changed(dir);
    return result;
}

} // extern "C"
