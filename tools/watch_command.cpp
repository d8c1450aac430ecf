// SPDX-License-Identifier: LGPL-2.1-or-later
// The command watch: a record for every change of the run-time directory,
// for the names given or for all, until SIGINT or SIGTERM.
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "messages.h"
#include "name_operands.h"
#include "options.h"
#include "record_output.h"
#include "run_dir_watch.h"
#include "shared/device.h"
#include "tool.h"
#include "watch_view.h"

namespace tool {
namespace {

// A stop asked for by a signal. While the loop is idle (everything
// written, about to block or blocked in its read) the handler ends the
// process itself: a signal between the loop's last look at the flag and
// the read would otherwise go unseen until the next event.
volatile std::sig_atomic_t stop_asked = 0;
volatile std::sig_atomic_t idle = 0;

void on_stop(int)
{
    stop_asked = 1;
    if (idle != 0)
        ::_exit(exit_ok);
}

// SIGINT and SIGTERM stop the watch; a closed output shows as EPIPE.
// 0, or a negative errno.
int set_signals()
{
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGINT, &stop, nullptr) != 0 || ::sigaction(SIGTERM, &stop, nullptr) != 0 ||
        ::sigaction(SIGPIPE, &ignore, nullptr) != 0)
        return -errno;
    return 0;
}

// One batch of changes into the view and the output. 0, or a negative
// errno, with what failed in `what`.
int take_changes(run_dir_watch &watch, watch_view &view, record_output &out, const char *&what)
{
    change c;
    int r;
    while ((r = watch.next(c)) > 0) {
        int error = 0;
        switch (c.kind) {
        case change_kind::in_place:
            error = view.put_in_place(c.name, out);
            break;
        case change_kind::removed:
            view.remove(c.name, out);
            break;
        case change_kind::attributes:
            // A mode or owner is no new version of a parameter.
            break;
        case change_kind::rescan:
            error = view.rescan(out);
            break;
        }
        if (error < 0) {
            what = "cannot read";
            return error;
        }
    }
    what = "cannot watch";
    return r;
}

int run_watch(const command &self, int argc, char **argv)
{
    bool null = false;
    const option options[] = {{'0', "null", &null}, {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (int stop = check_names(self, argc - first, argv + first); stop != keep_going)
        return stop;
    if (int r = set_signals(); r < 0) {
        report(self.name, "cannot handle signals: %s", std::strerror(-r));
        return exit_failed;
    }

    // Watching first, reading then: a change in between is an event.
    run_dir_watch watch;
    if (int r = watch.open(); r < 0) {
        report(self.name, "cannot watch %s: %s", kestroval::run_dir, run_dir_watch::failure_text(r));
        return exit_failed;
    }
    watch_view view({argc - first, argv + first});
    if (int r = view.load(); r < 0) {
        report(self.name, "cannot read %s: %s", kestroval::run_dir, std::strerror(-r));
        return exit_failed;
    }
    record_output out(null);
    for (;;) {
        if (int r = out.flush(&stop_asked); r < 0) {
            // The reader has gone, or a stop came while the output was
            // full: nothing is left to do.
            if (r == -EPIPE || (r == -EINTR && stop_asked != 0))
                return exit_ok;
            report("standard output", "%s", std::strerror(-r));
            return exit_failed;
        }
        idle = 1;
        if (stop_asked != 0)
            return exit_ok;
        int r = watch.wait(nullptr);
        idle = 0;
        if (r == -EINTR)
            continue;
        const char *what = "cannot watch";
        if (r == 0)
            r = take_changes(watch, view, out, what);
        if (r < 0) {
            out.flush();
            report(self.name, "%s %s: %s", what, kestroval::run_dir, run_dir_watch::failure_text(r));
            return exit_failed;
        }
    }
}

} // namespace

// clang-format off
const command watch_command = {
    "watch", "watch [OPTION]... [NAME]...", "watch [NAME]...", "print each change of NAME, or of any",
    "Print a record for each change of the parameters NAME, or of every\n"
    "parameter: \"changed NAME\" as soon as its file is in place in\n"
    KESTROVAL_RUN_DIR ", \"removed NAME\" as soon as it is gone; one a\n"
    "line, the name escaped as in messages. NAME is a file's name there\n"
    "(HWID-fixed and the key files VURNNSKEY-LOGIN count under their own).\n"
    "It runs until SIGINT or SIGTERM, then exits 0, and ends quietly when\n"
    "its output is closed. It uses inotify, no bus, and never polls; when\n"
    "the kernel drops events, it reads the directory again and reports what\n"
    "changed.\n"
    "\n"
    "  -0, --null   end each record with a NUL byte, the name exact\n"
    "  -h, --help   print this help\n",
    run_watch};
// clang-format on

} // namespace tool
