// SPDX-License-Identifier: LGPL-2.1-or-later
// A test build of the store's objects in which every call they make to the
// outside goes, by link-time wrapping, through a point that can be made to
// fail, or to end the process as a crash would, on its Nth use; an observer
// sees each point and each change the store makes to its files, for a model
// of the disk beneath the page cache. The shipped objects are not touched.
#pragma once

#include <csignal>
#include <cstddef>

#include <sys/types.h>
#include <sys/wait.h>

namespace store_faults {

enum class point : int {
    malloc,
    realloc,
    open,
    openat,
    fstat,
    read,
    write,
    fchmod,
    fsync,
    close,
    rename,
    rename_noreplace,
    unlink,
    // Calls of the daemon's objects only (its run-time directory and the
    // user database); the store's objects make none of them.
    fchown,
    mkdir,
    fstatat,
    opendir,
    readdir,
    closedir,
    user_lookup,
    count_ // not a point
};

const char *name(point p);

enum class action { fail, crash };

// For wrappers of other calls: true when this use of p is the one to
// fail (errno is set); does not return when it is the one to crash.
bool reach(point p);

// Waits for a child process that may reach an armed crash point: there it
// stops itself, and is then killed here with SIGKILL, as kill -9 or a power
// cut would end it (no exit handler runs, and a memory checker has no
// chance to report what the interrupted calls held). Returns the wait
// status; crashed() tells whether it ended so.
int wait_for(pid_t child);
inline bool crashed(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// From now on, the nth point reached (1 is the next one) fails with the
// error number that fits its call, or ends the process (see wait_for); 0
// arms none.
void arm(long nth, action what = action::fail);
// Points reached since the last arm().
long reached();
// The point that was made to fail since the last arm(), if any.
bool injected(point *which);
// The error number a failing point gives.
int error_of(point p);

// Each write of the store's objects writes at most max bytes (0: no limit),
// as a write may when a signal arrives or the medium is slow.
void limit_writes(std::size_t max);

// Allocations of the store's objects not yet freed.
long live_allocations();
// Bytes the store's objects wrote since the last arm().
std::size_t bytes_written();

// Sees the store's calls as they happen.
class observer {
public:
    virtual ~observer() = default;
    // Before the call of each point (also while nothing is armed).
    virtual void before(point p) = 0;
    // After a successful fsync of fd.
    virtual void synced(int fd) = 0;
    // After a successful change of names in the directory dir (a file
    // created, renamed or unlinked).
    virtual void names_changed(int dir) = 0;
};

// nullptr stops observing.
void observe(observer *o);

} // namespace store_faults
