// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fault/engine.h"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace fault {
namespace {

// Counts the calls that reach a fault point and makes the one armed by number fail, or stops the
// process just before it. Wrappers ask reach() first and, on true, return a failure instead of
// making the real call. arm() starts a new count, after which reached() and injected() tell how
// far the run came and which point failed. The allocation and write counters and the observer
// share this process-wide state.
long armed = 0;
action armed_action = action::fail;
long count = 0;
bool failed = false;
point failed_point = point::malloc;
long allocations = 0;
std::size_t written = 0;
std::size_t max_write = 0;
observer *watcher = nullptr;

struct point_row {
    const char *name;
    int error;
};

// Indexed by the value of point, so rows must keep the enum's order; the assertion below checks
// only their number.
constexpr point_row rows[] = {
    {"malloc", ENOMEM},
    {"calloc", ENOMEM},
    {"realloc", ENOMEM},
    {"strdup", ENOMEM},
    // A failure other than ENOENT or EACCES, which the library passes on.
    {"open", EMFILE},
    {"openat", ENOSPC},
    {"fstat", EIO},
    {"fstatat", EIO},
    {"read", EIO},
    {"write", ENOSPC},
    {"ftruncate", EIO},
    {"fchmod", EPERM},
    {"fchown", EIO},
    {"fsync", EIO},
    {"fdatasync", EIO},
    {"close", EIO},
    {"rename", EIO},
    {"rename (no replace)", EROFS},
    {"unlink", EIO},
    {"mkdir", ENOSPC},
    {"opendir", ENOMEM},
    {"readdir", EIO},
    {"closedir", EIO},
    {"flock", ENOLCK},
    {"user lookup", EIO},
    {"bus library load", ENOENT},
    {"bus library symbol", ENOENT},
    {"bus open", ENOMEM},
    {"bus new call", ENOMEM},
    {"bus open container", ENOMEM},
    {"bus append", ENOMEM},
    {"bus close container", ENOMEM},
    // A call that fails on the caller's side fills no error record.
    {"bus call", ETIMEDOUT},
};
static_assert(sizeof rows / sizeof rows[0] == static_cast<int>(point::count_));

} // namespace

const char *name(point p)
{
    return rows[static_cast<int>(p)].name;
}

int error_of(point p)
{
    return rows[static_cast<int>(p)].error;
}

// The library loads sd-bus under pthread_once and keeps a failure, so later requests in the
// process fail without reaching these points again.
bool lasts(point p)
{
    return p == point::bus_load || p == point::bus_resolve;
}

bool reach(point p)
{
    if (watcher)
        watcher->before(p);
    // With armed at 3, call 3 falls through to be recorded below, while calls 4 onward fail here
    // and leave failed_point as it was.
    if (++count > armed && armed > 0 && armed_action == action::fail_onward) {
        errno = error_of(p);
        return true;
    }
    if (count != armed)
        return false;
    if (armed_action == action::crash) {
        ::kill(::getpid(), SIGSTOP);
        _exit(127); // continued instead of killed: never the point's call
    }
    failed = true;
    failed_point = p;
    errno = error_of(p);
    return true;
}

// The allocation balance, write limit and observer carry over from one run to the next.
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
    if (failed)
        *which = failed_point;
    return failed;
}

// A child stopped at a crash point is killed and reaped here, so the status returned shows SIGKILL
// and none of its cleanup runs.
int wait_for(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) != child)
        return -1;
    if (WIFSTOPPED(status)) {
        ::kill(child, SIGKILL);
        if (::waitpid(child, &status, 0) != child)
            return -1;
    }
    return status;
}

void limit_writes(std::size_t max)
{
    max_write = max;
}

long live_allocations()
{
    return allocations;
}

std::size_t bytes_written()
{
    return written;
}

void observe(observer *o)
{
    watcher = o;
}

void count_allocation(long change)
{
    allocations += change;
}

void count_written(std::size_t bytes)
{
    written += bytes;
}

std::size_t write_limit()
{
    return max_write;
}

void notify_synced(int fd)
{
    if (watcher)
        watcher->synced(fd);
}

void notify_names_changed(int dir)
{
    if (watcher)
        watcher->names_changed(dir);
}

} // namespace fault
