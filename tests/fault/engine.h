// SPDX-License-Identifier: LGPL-2.1-or-later
// The fault-injection engine of the test builds, the library's and the
// service's alike. In a test build the objects under test are linked with
// --wrap=SYMBOL for every call they make to the outside, so each call goes
// through a point here (libc_wrappers.cpp, bus_client_wrappers.cpp) that can
// be made to fail, or to end the process as a crash would, on its Nth use;
// an observer sees each point and each change made to files, for a model of
// the disk beneath the page cache. The shipped objects are not touched.
// Nothing here allocates: its own calls would be wrapped too.
#pragma once

#include <csignal>
#include <cstddef>

#include <sys/types.h>
#include <sys/wait.h>

namespace fault {

enum class point : int {
    malloc,
    calloc,
    realloc,
    strdup,
    open,
    openat,
    fstat,
    fstatat,
    read,
    write,
    ftruncate,
    fchmod,
    fchown,
    fsync,
    fdatasync,
    close,
    rename,
    rename_noreplace,
    unlink,
    mkdir,
    opendir,
    readdir,
    closedir,
    flock,
    user_lookup,
    // The library's load of the bus library, and its sd-bus calls.
    bus_load,
    bus_resolve,
    bus_open,
    bus_new_call,
    bus_open_container,
    bus_append,
    bus_close_container,
    bus_call,
    count_ // not a point
};

const char *name(point p);
// The error number a failing point gives: what a full, failing or
// read-only medium, a lack of memory or a broken bus gives its call.
int error_of(point p);
// Whether a failure of p lasts for the rest of the process: a failed load
// of the bus library is kept, so later writes fail the same way.
bool lasts(point p);

// fail_onward: the point and every one after it fail, as on a medium that
// died; the first of them is the one injected() names.
enum class action { fail, crash, fail_onward };

// True when this use of p is the one to fail (errno is then error_of(p));
// does not return when it is the one to crash. Every wrapper calls it
// before its call.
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
// The point that was made to fail since the last arm(), if any: true and
// *which set, or false.
bool injected(point *which);

// Each write of the wrapped objects writes at most max bytes (0: no
// limit), as a write may when a signal arrives or the medium is slow.
void limit_writes(std::size_t max);

// Allocations of the wrapped objects not yet freed by them.
long live_allocations();
// Bytes the wrapped objects wrote since the last arm().
std::size_t bytes_written();

// Sees the wrapped calls as they happen.
class observer {
public:
    virtual ~observer() = default;
    // Before the call of each point (also while nothing is armed).
    virtual void before(point p) = 0;
    // After a successful fsync or fdatasync of fd.
    virtual void synced(int fd) = 0;
    // After a successful change of names in the directory dir (a file
    // created, renamed or unlinked).
    virtual void names_changed(int dir) = 0;
};

// nullptr stops observing.
void observe(observer *o);

// For the wrappers: what they report to the engine.
void count_allocation(long change);
void count_written(std::size_t bytes);
std::size_t write_limit();
void notify_synced(int fd);
void notify_names_changed(int dir);

} // namespace fault
