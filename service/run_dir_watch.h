// SPDX-License-Identifier: LGPL-2.1-or-later
// Watching the run-time directory while the service runs (inotify, in the
// event loop): a directory removed or moved away is made again and
// published whole, and a file changed by anyone else is put back. Events
// only collect names; one pass for all of them runs once no request waits.
#pragma once

#include <cstdint>

#include <sys/types.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "param_set.h"
#include "sd_owners.h"
#include "served_state.h"
#include "shared/unique_fd.h"

namespace kestrovald {

// When the run-time directory the publisher holds is gone, logs it, makes
// it again (with its staging folder, owners and modes, locked) and
// publishes the whole state into it. 1 when it did, 0 when the directory
// was not gone, or a negative errno, logged: it cannot tell, or cannot make
// the directory again (as under the service manager, where /run is
// read-only but for the directory's own mount).
int recover_run_dir(served_state &served) noexcept;

class run_dir_watch {
public:
    // Starts watching the publisher's directory in event; what a repair
    // publishes is announced on bus. 0, or a negative errno, logged.
    int start(sd_event *event, sd_bus *bus, served_state &served) noexcept;

    // Set once the directory was gone and could not be made again: the loop
    // was ended for it. 0, or the negative errno.
    int failure() const noexcept { return failure_; }

    // Reads what the kernel has told since the last look and makes the
    // pass that is due at once, so that what a request publishes starts
    // from the directory as stored; ends the loop as the pass would.
    void settle() noexcept;

private:
    static int on_events(sd_event_source *source, int fd, uint32_t revents, void *self) noexcept;
    // Notes what the kernel told; whether a pass is due.
    bool read_events() noexcept;
    static int on_pass(sd_event_source *source, uint64_t usec, void *self) noexcept;
    // Ends the interval of the repairs' log (repair_log_limit).
    static int on_log_interval(sd_event_source *source, uint64_t usec, void *self) noexcept;
    // Watches the directory the publisher holds now. 0, or a negative errno.
    int watch_held() noexcept;
    void pass() noexcept;
    // Notes a name to look at in the next pass; written, it is put back
    // whatever it looks like.
    void note(const char *name, bool written) noexcept;
    // Sets the pass off once the current batch of changes had its time.
    void schedule_pass() noexcept;

    served_state *served_ = nullptr;
    sd_bus *bus_ = nullptr;
    kestroval::unique_fd inotify_;
    int watched_ = -1; // the watch descriptors: the directory's
    int parent_ = -1;  // and that of the folder above it
    dev_t watched_dev_ = 0;
    ino_t watched_ino_ = 0;
    source_ptr events_;
    source_ptr pass_;
    source_ptr log_interval_;
    bool self_changed_ = false; // the directory itself was removed or moved
    // The names changed since the last pass (a value "w": written to), or,
    // when they were too many or the kernel dropped events, every name.
    param_set changed_;
    bool every_name_ = false;
    int failure_ = 0;
};

} // namespace kestrovald
