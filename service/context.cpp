// SPDX-License-Identifier: LGPL-2.1-or-later
#include "context.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <systemd/sd-daemon.h>

#include "announce.h"
#include "defaults.h"
#include "log.h"
#include "request.h"
#include "shared/bus_contract.h"
#include "shared/device.h"
#include "shared/out_ptr.h"

namespace kestrovald {
namespace {

int on_signal(sd_event_source *source, const struct signalfd_siginfo *, void *) noexcept
{
    // Ends the loop once the request at hand is done: sources are
    // dispatched one at a time.
    return sd_event_exit(sd_event_source_get_event(source), 0);
}

int fail(const char *what, int r) noexcept
{
    log_line(SD_ERR, "%s: %s", what, std::strerror(-r));
    return EXIT_FAILURE;
}

int open_store(context &c) noexcept
{
    served_state &served = c.served;
    // The store logs why it cannot be opened.
    if (served.store.open(c.options.store_dir, served.params) < 0)
        return EXIT_FAILURE;
    // A new store (the first boot, or one emptied by hand) starts from the
    // factory defaults, committed as its first generation.
    if (served.store.generation() != 0 || c.options.defaults.empty())
        return EXIT_SUCCESS;
    param_set first;
    int r = first.assign(c.options.defaults);
    if (r == 0)
        r = served.store.commit(first);
    if (r < 0) {
        log_line(SD_ERR, "cannot commit the defaults to the new store %s: %s", c.options.store_dir,
                 std::strerror(-r));
        return EXIT_FAILURE;
    }
    served.params.swap(first);
    log_line(SD_INFO, "a new store in %s: it holds the %zu defaults", c.options.store_dir, served.params.size());
    return EXIT_SUCCESS;
}

int publish_all(context &c) noexcept
{
    served_state &served = c.served;
    const char *folder = kestroval::run_dir;
    int r = served.publisher.open(&folder);
    if (r == -EBUSY) {
        log_line(SD_ERR, "%s is in use: another instance of kestrovald serves it", folder);
        return EXIT_FAILURE;
    }
    if (r == -ENOTDIR) {
        log_line(SD_ERR, "%s is not a folder (a symbolic link or a file stands there): it is neither followed "
                 "nor replaced", folder);
        return EXIT_FAILURE;
    }
    if (r == -EXDEV) {
        log_line(SD_ERR, "%s and %s are on two file systems or two mounts: files cannot be renamed into place",
                 staging_dir, kestroval::run_dir);
        return EXIT_FAILURE;
    }
    if (r < 0) {
        log_line(SD_ERR, "cannot take over %s: %s", folder, std::strerror(-r));
        return EXIT_FAILURE;
    }
    // A start on a full or failing /run still serves: the store is whole,
    // and each request tries to publish everything again.
    r = served.publisher.sync(served.params);
    served.publish_pending = r < 0;
    if (r < 0)
        log_line(SD_ERR, "cannot publish to %s: %s; each request tries again", kestroval::run_dir,
                 std::strerror(-r));
    return EXIT_SUCCESS;
}

int add_signal(context &c, int signal, source_ptr &out) noexcept
{
    return sd_event_add_signal(c.event.get(), kestroval::out_ptr(out), signal, on_signal, nullptr);
}

int connect(context &c) noexcept
{
    int r = sd_event_new(kestroval::out_ptr(c.event));
    if (r < 0)
        return fail("cannot create the event loop", r);
    // sd-event takes signals that are blocked, through a signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return fail("cannot block SIGTERM and SIGINT", -errno);
    if ((r = add_signal(c, SIGTERM, c.terminate)) < 0 || (r = add_signal(c, SIGINT, c.interrupt)) < 0)
        return fail("cannot watch for SIGTERM and SIGINT", r);

    r = sd_bus_open_system(kestroval::out_ptr(c.bus));
    if (r < 0)
        return fail("cannot connect to the system bus", r);
    // Losing the bus ends the loop with a failure: the service manager
    // starts the service again.
    if ((r = sd_bus_set_exit_on_disconnect(c.bus.get(), 1)) < 0 ||
        (r = sd_bus_attach_event(c.bus.get(), c.event.get(), SD_EVENT_PRIORITY_NORMAL)) < 0)
        return fail("cannot attach the system bus to the event loop", r);
    if ((r = bus_interface_add(c.bus.get(), c.handle, c.object)) < 0)
        return fail("cannot add the service's object to the bus", r);
    // The object is in place before the name: the first call finds it.
    r = sd_bus_request_name(c.bus.get(), kestroval::bus::service_name, 0);
    if (r == -EEXIST) {
        log_line(SD_ERR, "cannot own %s on the system bus: another instance of kestrovald serves it",
                 kestroval::bus::service_name);
        return EXIT_FAILURE;
    }
    if (r < 0) {
        log_line(SD_ERR, "cannot own %s on the system bus: %s", kestroval::bus::service_name, std::strerror(-r));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace

int context_run(context &c) noexcept
{
    // A broken image shows at once, before anything is touched: the
    // defaults' loader logs what breaks a rule.
    if (defaults_load("", c.options.limits, owner_check::root, c.options.defaults) < 0)
        return EXIT_FAILURE;
    // The name first: while another instance serves it, nothing of the
    // store or of /run is touched. Calls that come meanwhile wait in the
    // queue until the loop runs.
    int status = connect(c);
    if (status == EXIT_SUCCESS)
        status = open_store(c);
    if (status == EXIT_SUCCESS)
        status = publish_all(c);
    if (status != EXIT_SUCCESS)
        return status;

    // What the start put right in /run/libkestroval, for whoever watches
    // the bus already; sent once the loop runs.
    if (int r = announce_changes(c.bus.get(), c.served.publisher.take_changes()); r < 0)
        log_line(SD_WARNING, "cannot announce what the start published: %s", std::strerror(-r));
    log_line(SD_INFO, "serving %zu parameters (%zu listed) from %s", c.served.params.size(),
             listed_count(c.served.params), c.options.store_dir);
    sd_notify(0, "READY=1\nSTATUS=Serving the device's parameters");
    int r = sd_event_loop(c.event.get());
    sd_notify(0, "STOPPING=1");
    if (r < 0)
        return fail("the event loop failed", r);
    if (r != 0) {
        log_line(SD_ERR, "lost the system bus");
        return EXIT_FAILURE;
    }
    log_line(SD_INFO, "stopped");
    return EXIT_SUCCESS;
}

} // namespace kestrovald
