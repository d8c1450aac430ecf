// SPDX-License-Identifier: LGPL-2.1-or-later
#include "run_dir_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "announce.h"
#include "log.h"
#include "shared/device.h"
#include "shared/out_ptr.h"

namespace kestrovald {
namespace {

constexpr uint32_t self_events = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// Any change of a name, and of the file it names (reads are not watched).
constexpr uint32_t name_events = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                 IN_MOVED_TO;
constexpr uint32_t written_events = IN_MODIFY | IN_CLOSE_WRITE;
constexpr uint32_t watched_events = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | name_events;
// Past this many names changed between two passes, the pass looks at every
// name instead: the memory stays bounded however many changes come.
constexpr std::size_t most_noted = 1024;
// The pass waits this long after the first change of a batch: a change made
// of several steps (rm -rf of the directory, an editor's save) is seen done,
// not put back half-way, and a burst of changes costs one pass.
constexpr uint64_t pass_delay_us = 10000;
constexpr uint64_t pass_accuracy_us = 1000;
// A folder held open sends IN_DELETE_SELF only once it is closed, and the
// lock keeps it open: its removal shows in the folder above it.
constexpr uint32_t parent_events = IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

// The run-time directory's own name in the folder above it.
const char *base_name() noexcept
{
    return std::strrchr(kestroval::run_dir, '/') + 1;
}

} // namespace

int recover_run_dir(served_state &served) noexcept
{
    run_dir_publisher &publisher = served.publisher;
    int gone = publisher.gone();
    if (gone < 0)
        return log_errno(SD_ERR, gone, "cannot tell whether %s is still there: %m", kestroval::run_dir);
    if (gone == 0) {
        // The directory is there, but perhaps not its staging folder.
        int staging = publisher.staging_gone();
        if (staging < 0)
            return log_errno(SD_ERR, staging, "cannot tell whether %s is still there: %m", staging_dir);
        if (staging == 0)
            return 0;
        log_line(SD_WARNING, "%s was removed: making it again and publishing everything", staging_dir);
        const char *failed = staging_dir;
        if (int r = publisher.take_over(&failed); r < 0)
            return log_errno(SD_ERR, r, "cannot make %s again: %m; each request tries again", failed);
    } else {
        log_line(SD_WARNING, "%s was removed or moved away: making it again and publishing everything",
                 kestroval::run_dir);
        const char *failed = kestroval::run_dir;
        if (int r = publisher.reopen(&failed); r < 0)
            return log_errno(SD_ERR, r,
                             "cannot make %s again: %m; stopping, so that it is made anew at the next start", failed);
    }
    int r = publisher.sync(served.params);
    served.publish_pending = r < 0;
    if (r < 0)
        log_errno(SD_ERR, r, "cannot publish to %s: %m; each request tries again", kestroval::run_dir);
    return 1;
}

int run_dir_watch::start(sd_event *event, sd_bus *bus, served_state &served) noexcept
{
    served_ = &served;
    bus_ = bus;
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_)
        return log_errno(SD_ERR, -errno, "cannot watch %s: %m", kestroval::run_dir);
    int r = watch_held();
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot watch %s: %m", kestroval::run_dir);
    // The folder above it, /run, is there as long as the system runs.
    char parent[sizeof kestroval::run_dir];
    std::snprintf(parent, sizeof parent, "%.*s", static_cast<int>(base_name() - 1 - kestroval::run_dir),
                  kestroval::run_dir);
    parent_ = ::inotify_add_watch(inotify_.get(), parent, parent_events);
    if (parent_ < 0)
        return log_errno(SD_ERR, -errno, "cannot watch %s: %m", parent);
    r = sd_event_add_io(event, kestroval::out_ptr(events_), inotify_.get(), EPOLLIN, on_events, this);
    // One pass for all that came meanwhile, once no request waits.
    if (r >= 0)
        r = sd_event_add_time_relative(event, kestroval::out_ptr(pass_), CLOCK_MONOTONIC, pass_delay_us,
                                       pass_accuracy_us, on_pass, this);
    if (r >= 0)
        r = sd_event_source_set_priority(pass_.get(), SD_EVENT_PRIORITY_IDLE);
    // Armed by the first repair of an interval.
    if (r >= 0)
        r = sd_event_add_time_relative(event, kestroval::out_ptr(log_interval_), CLOCK_MONOTONIC,
                                       repair_log_interval_s * uint64_t{1000000}, pass_accuracy_us, on_log_interval,
                                       this);
    if (r >= 0)
        r = sd_event_source_set_enabled(log_interval_.get(), SD_EVENT_OFF);
    // What changed between the start's publish and the watch is found by
    // a first pass over every name.
    every_name_ = true;
    if (r >= 0)
        r = sd_event_source_set_enabled(pass_.get(), SD_EVENT_ONESHOT);
    return r < 0 ? log_errno(SD_ERR, r, "cannot watch %s in the event loop: %m", kestroval::run_dir) : 0;
}

void run_dir_watch::schedule_pass() noexcept
{
    // Set once per batch and never put off: a flood of changes still gets
    // its pass.
    int enabled = SD_EVENT_OFF;
    if (sd_event_source_get_enabled(pass_.get(), &enabled) >= 0 && enabled != SD_EVENT_OFF)
        return;
    int r = sd_event_source_set_time_relative(pass_.get(), pass_delay_us);
    if (r >= 0)
        r = sd_event_source_set_enabled(pass_.get(), SD_EVENT_ONESHOT);
    if (r < 0)
        log_errno(SD_ERR, r, "cannot look at what changed in %s: %m", kestroval::run_dir);
}

int run_dir_watch::watch_held() noexcept
{
    int dir = served_->publisher.dir_fd();
    struct stat st;
    if (::fstat(dir, &st) != 0)
        return -errno;
    // The folder held open, not whatever its path names by now.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir);
    int wd = ::inotify_add_watch(inotify_.get(), path, watched_events);
    if (wd < 0)
        return -errno;
    if (watched_ >= 0 && watched_ != wd)
        ::inotify_rm_watch(inotify_.get(), watched_);
    watched_ = wd;
    watched_dev_ = st.st_dev;
    watched_ino_ = st.st_ino;
    return 0;
}

int run_dir_watch::on_events(sd_event_source *, int, uint32_t, void *self) noexcept
{
    auto &watch = *static_cast<run_dir_watch *>(self);
    if (watch.read_events())
        watch.schedule_pass();
    return 0;
}

bool run_dir_watch::read_events() noexcept
{
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (char *at = buffer; at < buffer + n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            at += sizeof *event + event->len;
            if (event->mask & IN_Q_OVERFLOW)
                every_name_ = true;
            if (event->wd == watched_ && (event->mask & self_events) != 0)
                self_changed_ = true;
            if (event->wd == watched_ && event->len > 0 && (event->mask & name_events) != 0)
                note(event->name, (event->mask & written_events) != 0);
            if (event->wd == parent_ && event->len > 0 && std::strcmp(event->name, base_name()) == 0)
                self_changed_ = true;
        }
    }
    return self_changed_ || every_name_ || !changed_.empty();
}

void run_dir_watch::settle() noexcept
{
    if (!inotify_ || !read_events())
        return;
    sd_event_source_set_enabled(pass_.get(), SD_EVENT_OFF);
    pass();
    if (failure_ < 0)
        sd_event_exit(sd_event_source_get_event(pass_.get()), 1);
}

void run_dir_watch::note(const char *name, bool written) noexcept
{
    if (every_name_)
        return;
    const param *known = changed_.find(name);
    if (known != nullptr && (known->value.size() > 0 || !written))
        return;
    // Too many names, or no memory for one more: every name is looked at.
    if (changed_.size() >= most_noted || changed_.set(name, written ? "w" : "") < 0) {
        every_name_ = true;
        changed_ = param_set();
    }
}

int run_dir_watch::on_log_interval(sd_event_source *, uint64_t, void *self) noexcept
{
    static_cast<run_dir_watch *>(self)->served_->publisher.repair_log().end_interval();
    return 0;
}

int run_dir_watch::on_pass(sd_event_source *source, uint64_t, void *self) noexcept
{
    auto &watch = *static_cast<run_dir_watch *>(self);
    watch.pass();
    if (watch.failure_ < 0)
        return sd_event_exit(sd_event_source_get_event(source), 1);
    return 0;
}

void run_dir_watch::pass() noexcept
{
    served_state &served = *served_;
    // Its files' removals may have come before the directory's own.
    if (!self_changed_ && (served.publisher.gone() == 1 || served.publisher.staging_gone() == 1))
        self_changed_ = true;
    if (self_changed_) {
        self_changed_ = false;
        // A request may have found it gone first and made it again.
        // Only a directory that is gone and cannot be made again ends the
        // service; the next request tries again after any other failure.
        if (int r = recover_run_dir(served); r < 0 && served.publisher.gone() == 1) {
            failure_ = r;
            return;
        }
        struct stat st;
        bool moved = ::fstat(served.publisher.dir_fd(), &st) != 0 || st.st_dev != watched_dev_ ||
                     st.st_ino != watched_ino_;
        if (moved) {
            if (int r = watch_held(); r < 0)
                log_errno(SD_ERR, r, "cannot watch %s again: %m", kestroval::run_dir);
            // What changed in the new directory before its watch.
            every_name_ = true;
        }
    }
    // The names of the directory held now: one that is gone was published
    // whole above.
    param_set changed;
    changed.swap(changed_);
    bool every_name = every_name_;
    every_name_ = false;
    int r = 0;
    if (every_name) {
        r = served.publisher.repair_all(served.params);
    } else {
        for (const param &name : changed) {
            int one = served.publisher.repair(served.params, name.name.c_str(), name.value.size() > 0);
            if (r >= 0 && one < 0)
                r = one;
        }
    }
    // Each failure is logged; the next request publishes everything again.
    if (r < 0)
        served.publish_pending = true;
    int timing = SD_EVENT_OFF;
    if (served.publisher.repair_log().open() && sd_event_source_get_enabled(log_interval_.get(), &timing) >= 0 &&
        timing == SD_EVENT_OFF) {
        int armed = sd_event_source_set_time_relative(log_interval_.get(), repair_log_interval_s * uint64_t{1000000});
        if (armed >= 0)
            armed = sd_event_source_set_enabled(log_interval_.get(), SD_EVENT_ONESHOT);
        // Unarmed, the interval ends at the next pass that can arm it.
        if (armed < 0)
            log_errno(SD_ERR, armed, "cannot time the log of repairs: %m");
    }
    if (int told = announce_changes(bus_, served.publisher.take_changes()); told < 0)
        log_errno(SD_WARNING, told, "cannot announce what was published again: %m");
}

} // namespace kestrovald
