// SPDX-License-Identifier: LGPL-2.1-or-later
#include "run_dir_watch.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/device.h"
#include "shared/dir_entries.h"
#include "shared/param_name.h"

namespace tool {
namespace {

// The run-time directory's parent, and the directory's name in it.
constexpr std::size_t last_slash = std::string_view(kestroval::run_dir).rfind('/');
constexpr std::size_t parent_length = last_slash > 0 ? last_slash : 1;

constexpr std::array<char, parent_length + 1> parent_of_run_dir() noexcept
{
    std::array<char, parent_length + 1> parent{};
    for (std::size_t i = 0; i < parent_length; i++)
        parent[i] = kestroval::run_dir[i];
    return parent;
}

constexpr auto parent_dir = parent_of_run_dir();
constexpr const char *run_dir_name = kestroval::run_dir + last_slash + 1;

// In the directory: files put in place (renamed in, or closed after
// writing), entries gone (unlinked, renamed away), changed attributes, and
// the directory itself going. A file being created or written gives
// nothing until it is closed, so no one reads it half-written.
constexpr std::uint32_t dir_mask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// In the parent: the directory made, or renamed into place.
constexpr std::uint32_t parent_mask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// Not there yet, or not yet a directory: wait for it in the parent.
bool missing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// What is left until the deadline, or -1 when it has passed. Field by
// field: one count of nanoseconds would split back into seconds by a 64-bit
// division, which the 32-bit device does in a helper of its own.
int remaining(const timespec &deadline, timespec &left)
{
    timespec now;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    left.tv_sec = deadline.tv_sec - now.tv_sec;
    left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000;
        left.tv_sec--;
    }
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0))
        return -1;
    return 0;
}

// Whether the process holds as many descriptors as RLIMIT_NOFILE lets it:
// then an EMFILE is its own limit's, otherwise the user's inotify
// instances are used up.
bool at_descriptor_limit() noexcept
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    kestroval::unique_fd fds(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds)
        return errno == EMFILE;
    rlim_t open_now = 0;
    if (kestroval::for_each_entry(fds.get(), [&](const struct dirent &) {
            open_now++;
            return 0;
        }) < 0)
        return true;
    // Less the descriptor that lists them.
    return open_now - 1 >= limit.rlim_cur;
}

} // namespace

const char *run_dir_watch::failure_text(int error) noexcept
{
    if (error == -EMFILE && !at_descriptor_limit())
        return "the user's inotify instances are used up (sysctl fs.inotify.max_user_instances)";
    // Only inotify_add_watch gives it here.
    if (error == -ENOSPC)
        return "the user's inotify watches are used up (sysctl fs.inotify.max_user_watches)";
    return std::strerror(-error);
}

int run_dir_watch::open() noexcept
{
    // Blocking: with no deadline, the wait is the read itself.
    fd_.reset(::inotify_init1(IN_CLOEXEC));
    if (!fd_)
        return -errno;
    int r = arm();
    if (r < 0)
        fd_.reset();
    return r;
}

int run_dir_watch::arm() noexcept
{
    // The second try closes the race with a directory made between the
    // first and the parent's watch.
    for (int attempt = 0; attempt < 2; attempt++) {
        int wd = ::inotify_add_watch(fd_.get(), kestroval::run_dir, dir_mask);
        if (wd >= 0) {
            dir_wd_ = wd;
            // What the path leads to now; replaced in between, the
            // directory is found out at its first event.
            struct stat st;
            if (::stat(kestroval::run_dir, &st) == 0) {
                dir_device_ = st.st_dev;
                dir_inode_ = st.st_ino;
            }
            if (parent_wd_ >= 0)
                ::inotify_rm_watch(fd_.get(), parent_wd_);
            parent_wd_ = -1;
            return 0;
        }
        if (!missing(errno))
            return -errno;
        if (parent_wd_ >= 0)
            return 0;
        parent_wd_ = ::inotify_add_watch(fd_.get(), parent_dir.data(), parent_mask);
        if (parent_wd_ < 0)
            return -errno;
    }
    return 0;
}

int run_dir_watch::directory_gone(bool still_watched) noexcept
{
    // A directory renamed away keeps its watch, which would follow it.
    if (still_watched)
        ::inotify_rm_watch(fd_.get(), dir_wd_);
    dir_wd_ = -1;
    return arm();
}

bool run_dir_watch::still_in_place() const noexcept
{
    struct stat st;
    return ::stat(kestroval::run_dir, &st) == 0 && st.st_dev == dir_device_ && st.st_ino == dir_inode_;
}

int run_dir_watch::wait(const timespec *deadline) noexcept
{
    filled_ = at_ = 0;
    if (deadline != nullptr) {
        timespec left;
        if (remaining(*deadline, left) != 0)
            return -ETIMEDOUT;
        pollfd p = {fd_.get(), POLLIN, 0};
        int n = ::ppoll(&p, 1, &left, nullptr);
        if (n < 0)
            return -errno;
        if (n == 0)
            return -ETIMEDOUT;
    }
    ssize_t got = ::read(fd_.get(), buffer_, sizeof buffer_);
    if (got < 0)
        return -errno;
    filled_ = static_cast<std::size_t>(got);
    return 0;
}

int run_dir_watch::next(change &out) noexcept
{
    while (at_ < filled_) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer_ + at_);
        at_ += sizeof(inotify_event) + event->len;
        const char *name = event->len > 0 ? event->name : nullptr;
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
            out = {change_kind::rescan, nullptr};
            return 1;
        }
        if (event->wd == parent_wd_ && parent_wd_ >= 0) {
            if (name == nullptr || std::strcmp(name, run_dir_name) != 0)
                continue;
            if (int r = arm(); r < 0)
                return r;
            if (dir_wd_ < 0)
                continue;
            out = {change_kind::rescan, nullptr};
            return 1;
        }
        if (event->wd != dir_wd_ || dir_wd_ < 0)
            continue;
        // IN_IGNORED: removed, or its file system unmounted.
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            if (int r = directory_gone((event->mask & IN_MOVE_SELF) != 0); r < 0)
                return r;
            out = {change_kind::rescan, nullptr};
            return 1;
        }
        if (name == nullptr) {
            if ((event->mask & IN_ATTRIB) == 0)
                continue;
            // A directory renamed over this one leaves it unlinked, and
            // alive while anyone holds it open: its link count is all that
            // changes.
            if (!still_in_place()) {
                if (int r = directory_gone(true); r < 0)
                    return r;
                out = {change_kind::rescan, nullptr};
                return 1;
            }
            out = {change_kind::attributes, nullptr};
            return 1;
        }
        if (!kestroval::param_name_is_valid(name))
            continue;
        if ((event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) != 0)
            out = {change_kind::in_place, name};
        else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
            out = {change_kind::removed, name};
        else if ((event->mask & IN_ATTRIB) != 0)
            out = {change_kind::attributes, name};
        else
            continue;
        return 1;
    }
    return 0;
}

} // namespace tool
