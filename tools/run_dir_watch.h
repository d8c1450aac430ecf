// SPDX-License-Identifier: LGPL-2.1-or-later
// The run-time directory watched with inotify, for wait and watch: what
// happens to its entries, by name, and when it must be read again as a
// whole. While the directory is missing its parent (/run) is watched
// instead, until it appears; the same when it goes away.
#pragma once

#include <cstddef>
#include <ctime>

#include <sys/inotify.h>
#include <sys/types.h>

#include "shared/unique_fd.h"

namespace tool {

enum class change_kind : char {
    // A file was put in place: renamed into the directory, or closed after
    // being written there. Publishing by rename gives one per name; a
    // writer that creates, writes, changes the mode of and closes a file
    // gives one too, at the close.
    in_place,
    // An entry was unlinked, or renamed away.
    removed,
    // An entry's mode, owner or times changed, or the directory's own
    // (name null).
    attributes,
    // The directory must be read again as a whole: it appeared, went away
    // or was replaced, or the kernel dropped events (its queue overflowed).
    rescan,
};

struct change {
    change_kind kind;
    // The entry's name, which passes the name rule; null for rescan. Valid
    // until the next call of next().
    const char *name;
};

class run_dir_watch {
public:
    run_dir_watch() = default;
    run_dir_watch(const run_dir_watch &) = delete;
    run_dir_watch &operator=(const run_dir_watch &) = delete;

    // Starts watching: the directory, or its parent while it is missing.
    // Returns 0, or a negative errno. Whatever happens from here on comes
    // out of next(); what was there before, the caller reads itself.
    int open() noexcept;

    // Blocks in one read until the kernel has events, or, when `deadline`
    // (CLOCK_MONOTONIC) is given, at most until then. Returns 0 when
    // events were read, -ETIMEDOUT, -EINTR when a signal came, or another
    // negative errno.
    int wait(const timespec *deadline) noexcept;

    // The next change among the events that wait() read: 1 with `out` set,
    // 0 when none is left, or a negative errno when the watch
    // could not follow the directory. Events of names that fail the name
    // rule (a staging folder, say) and of what is no longer watched are
    // skipped.
    int next(change &out) noexcept;

    // What a failure of open() or next() means, in words: which of the
    // kernel's inotify limits per user was reached (raising `ulimit -n`
    // does not help then), or the error's own text. For EMFILE it looks at
    // the process's open descriptors now, so it is called at once.
    static const char *failure_text(int error) noexcept;

private:
    // Watches the directory, or its parent while the directory is missing.
    // 0, or a negative errno.
    int arm() noexcept;
    int directory_gone(bool still_watched) noexcept;
    // Whether the directory's path still leads to the directory watched.
    bool still_in_place() const noexcept;

    kestroval::unique_fd fd_;
    int dir_wd_ = -1;    // the directory's watch, or -1
    int parent_wd_ = -1; // the parent's, only while the directory's is -1
    dev_t dir_device_ = 0; // the directory watched
    ino_t dir_inode_ = 0;
    // Room for many events; one event takes at most the header and a name
    // of NAME_MAX bytes with its terminating zero.
    alignas(inotify_event) char buffer_[8192];
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
};

} // namespace tool
