// SPDX-License-Identifier: LGPL-2.1-or-later
#include "context.h"

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

#include <systemd/sd-daemon.h>

#include "announce.h"
#include "defaults.h"
#include "log.h"
#include "read_only.h"
#include "request.h"
#include "stored_breaches.h"
#include "shared/bus_contract.h"
#include "shared/device.h"
#include "shared/param_name.h"
#include "shared/out_ptr.h"

namespace kestrovald {
namespace {

int on_signal(sd_event_source *source, const struct signalfd_siginfo *, void *) noexcept
{
    // Ends the loop once the request at hand is done: sources are
    // dispatched one at a time.
    return sd_event_exit(sd_event_source_get_event(source), 0);
}

// Each step of the start returns 0, or a negative errno once it has logged
// why it failed.

int add_signal(context &c, int signal, source_ptr &out) noexcept
{
    return sd_event_add_signal(c.event.get(), kestroval::out_ptr(out), signal, on_signal, nullptr);
}

int make_loop(context &c) noexcept
{
    int r = sd_event_new(kestroval::out_ptr(c.event));
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot create the event loop: %m");
    // sd-event takes signals that are blocked, through a signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return log_errno(SD_ERR, -errno, "cannot block SIGTERM and SIGINT: %m");
    if ((r = add_signal(c, SIGTERM, c.terminate)) < 0 || (r = add_signal(c, SIGINT, c.interrupt)) < 0)
        return log_errno(SD_ERR, r, "cannot watch for SIGTERM and SIGINT: %m");
    return 0;
}

// The connection and the object, without the name: a bus that cannot be
// reached stops the start before anything is touched.
int connect(context &c) noexcept
{
    int r = sd_bus_open_system(kestroval::out_ptr(c.bus));
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot connect to the system bus: %m");
    // Losing the bus ends the loop with a failure: the service manager
    // starts the service again.
    if ((r = sd_bus_set_exit_on_disconnect(c.bus.get(), 1)) < 0 ||
        (r = sd_bus_attach_event(c.bus.get(), c.event.get(), SD_EVENT_PRIORITY_NORMAL)) < 0)
        return log_errno(SD_ERR, r, "cannot attach the system bus to the event loop: %m");
    if ((r = bus_interface_add(c.bus.get(), c.handle, c.object)) < 0)
        return log_errno(SD_ERR, r, "cannot add the service's object to the bus: %m");
    return 0;
}

// Both folders locked, the run-time directory first, before anything in
// either is changed: a second instance, on this bus or another, stops
// here having touched nothing.
int lock_folders(context &c) noexcept
{
    const char *folder = kestroval::run_dir;
    int r = c.served.publisher.lock(&folder);
    if (r == -EBUSY) {
        log_line(SD_ERR, "%s is in use: another instance of kestrovald serves it", folder);
        return r;
    }
    if (r == -ENOTDIR) {
        log_line(SD_ERR, "%s is not a folder (a symbolic link or a file stands there): it is neither followed "
                 "nor replaced", folder);
        return r;
    }
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot open %s: %m", folder);
    // The store logs why it cannot be locked.
    return c.served.store.lock(c.options.store_dir);
}

int open_store(context &c) noexcept
{
    served_state &served = c.served;
    // The store logs why it cannot be opened.
    if (int r = served.store.load(served.params); r < 0)
        return r;
    // A new store (the first boot, or one emptied by hand) starts from the
    // factory defaults, committed as its first generation.
    if (served.store.generation() != 0 || c.options.defaults.empty())
        return 0;
    param_set first;
    int r = first.assign(c.options.defaults);
    if (r == 0)
        r = served.store.commit(first);
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot commit the defaults to the new store %s: %m", c.options.store_dir);
    served.params.swap(first);
    log_line(SD_INFO, "a new store in %s: it holds the %zu defaults", c.options.store_dir, served.params.size());
    return 0;
}

// Each read-only name put right (read_only.h) is logged, never its value.
void log_read_only(std::string_view name, bool removed) noexcept
{
    char escaped[4 * kestroval::max_name_length + 8];
    log_escape(name, escaped, sizeof escaped);
    if (removed)
        log_line(SD_NOTICE, "\"%s\" is read-only and no defaults file sets it: removed", escaped);
    else
        log_line(SD_NOTICE, "\"%s\" is read-only: set as the defaults set it", escaped);
}

// An image's update of a read-only default reaches the device at its next
// start.
int apply_read_only(context &c) noexcept
{
    served_state &served = c.served;
    param_set next;
    int r = read_only_apply(served.params, served.schema, c.options.defaults, next, log_read_only);
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot apply the read-only declarations: %m");
    if (next == served.params)
        return 0;
    if ((r = served.store.commit(next)) < 0)
        return log_errno(SD_ERR, r, "cannot commit the read-only declarations to %s: %m", c.options.store_dir);
    served.params.swap(next);
    return 0;
}

int publish_all(context &c) noexcept
{
    served_state &served = c.served;
    const char *folder = kestroval::run_dir;
    int r = served.publisher.take_over(&folder);
    if (r == -ENOTDIR) {
        log_line(SD_ERR, "%s is not a folder (a symbolic link or a file stands there): it is neither followed "
                 "nor replaced", folder);
        return r;
    }
    if (r == -EXDEV) {
        log_line(SD_ERR, "%s and %s are on two file systems or two mounts: files cannot be renamed into place",
                 staging_dir, kestroval::run_dir);
        return r;
    }
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot take over %s: %m", folder);
    // A start on a full or failing /run still serves: the store is whole,
    // and each request tries to publish everything again.
    r = served.publisher.sync(served.params);
    served.publish_pending = r < 0;
    if (r < 0)
        log_errno(SD_ERR, r, "cannot publish to %s: %m; each request tries again", kestroval::run_dir);
    return 0;
}

// The name last: whoever sees it owned finds every file published, and
// calls find the object already in place.
int own_name(context &c) noexcept
{
    int r = sd_bus_request_name(c.bus.get(), kestroval::bus::service_name, 0);
    if (r == -EEXIST) {
        log_line(SD_ERR, "cannot own %s on the system bus: another instance of kestrovald serves it",
                 kestroval::bus::service_name);
        return r;
    }
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot own %s on the system bus: %m", kestroval::bus::service_name);
    return 0;
}

} // namespace

int context_run(context &c) noexcept
{
    // A broken image shows at once, before anything is touched: the
    // loaders log what breaks a rule. The defaults must keep the
    // declarations.
    // Both are read, whatever the first finds, so that one start tells
    // every fault of both.
    int declared = schema_load("", owner_check::root, group_source::device, c.served.schema);
    int r = defaults_load("", c.options.limits, &c.options.keep, owner_check::root, c.served.schema,
                          c.options.defaults);
    if (r < 0 || declared < 0)
        return r < 0 ? r : declared;
    // Nothing is changed before both locks are held, and the name is owned
    // only once everything is published: owning it means ready.
    r = make_loop(c);
    if (r == 0)
        r = connect(c);
    if (r == 0)
        r = lock_folders(c);
    if (r == 0)
        r = open_store(c);
    if (r == 0)
        r = apply_read_only(c);
    if (r == 0)
        log_stored_breaches(c.served.schema, c.served.params);
    if (r == 0)
        r = publish_all(c);
    if (r == 0)
        r = own_name(c);
    if (r < 0)
        return r;

    if (r = c.watch.start(c.event.get(), c.bus.get(), c.served); r < 0)
        return r;
    // What the start put right in /run/libkestroval, for whoever watches
    // the bus already; sent once the loop runs.
    if (int told = announce_changes(c.bus.get(), c.served.publisher.take_changes()); told < 0)
        log_errno(SD_WARNING, told, "cannot announce what the start published: %m");
    log_line(SD_INFO, "serving %zu parameters (%zu listed) from %s", c.served.params.size(),
             listed_count(c.served.params), c.options.store_dir);
    sd_notify(0, "READY=1\nSTATUS=Serving the device's parameters");
    r = sd_event_loop(c.event.get());
    sd_notify(0, "STOPPING=1");
    // What the last interval did not log is told before the end.
    c.served.publisher.repair_log().end_interval();
    if (r < 0)
        return log_errno(SD_ERR, r, "the event loop failed: %m");
    // The run-time directory is gone for good: logged as it was found.
    if (c.watch.failure() < 0)
        return c.watch.failure();
    // sd-bus ends the loop with a code of its own when the bus is lost.
    if (r != 0) {
        log_line(SD_ERR, "lost the system bus");
        return -ENOTCONN;
    }
    log_line(SD_INFO, "stopped");
    return 0;
}

} // namespace kestrovald
