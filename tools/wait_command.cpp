// SPDX-License-Identifier: LGPL-2.1-or-later
// The command wait: until every name can be read as kestroval_get_single
// reads it. Woken by the run-time directory's events alone; no bus, no
// polling.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <kestroval.h>

#include "messages.h"
#include "name_operands.h"
#include "options.h"
#include "run_dir_watch.h"
#include "shared/device.h"
#include "tool.h"

namespace tool {
namespace {

// The longest --timeout: 31 years, far inside what a deadline on the
// monotonic clock can hold, even with a 32-bit time_t.
constexpr std::int64_t most_seconds = 1000000000;

// Reads SECONDS: digits, optionally a "." and up to nine more. False when
// the text is not of that form or exceeds most_seconds.
bool parse_seconds(const char *text, timespec &out)
{
    const char *p = text;
    std::int64_t seconds = 0;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        seconds = seconds * 10 + (*p - '0');
        if (seconds > most_seconds)
            return false;
    }
    long nanoseconds = 0;
    if (*p == '.') {
        p++;
        long scale = 100000000;
        if (*p < '0' || *p > '9')
            return false;
        for (; *p >= '0' && *p <= '9'; p++, scale /= 10) {
            if (scale == 0)
                return false;
            nanoseconds += (*p - '0') * scale;
        }
    }
    if (*p != '\0')
        return false;
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanoseconds;
    return true;
}

// Whether every name can be read now. With `report_each`, each that cannot
// is told: missing, or there but unreadable, and why.
bool all_readable(char **names, int count, bool report_each)
{
    bool all = true;
    for (int i = 0; i < count; i++) {
        char *value = kestroval_get_single(names[i]);
        if (value != nullptr) {
            std::free(value);
            continue;
        }
        int error = errno;
        all = false;
        if (!report_each)
            return false;
        read_words words;
        const char *why = explain_read(operation::read, names[i], error, words);
        if (error == ENOENT)
            report(names[i], "%s", why);
        else
            report(names[i], "present, but it cannot be read: %s", why);
    }
    return all;
}

int run_wait(const command &self, int argc, char **argv)
{
    bool timeout_given = false;
    const char *timeout_text = nullptr;
    const option options[] = {{0, "timeout", &timeout_given, &timeout_text}, {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (first == argc)
        return usage_error(&self, "missing NAME");
    if (int stop = check_names(self, argc - first, argv + first); stop != keep_going)
        return stop;
    timespec timeout = {};
    if (timeout_given && !parse_seconds(timeout_text, timeout))
        return usage_error(&self, "--timeout '%s': not a number of seconds (such as 10 or 0.5, at most %lld)",
                           timeout_text, static_cast<long long>(most_seconds));

    // The deadline runs from the start, before anything is read.
    timespec deadline = {};
    if (timeout_given) {
        if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
            report(self.name, "cannot read the clock: %s", std::strerror(errno));
            return exit_failed;
        }
        deadline.tv_sec += timeout.tv_sec;
        deadline.tv_nsec += timeout.tv_nsec;
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000;
        }
    }

    // Watching first, reading then: a name that comes in between is
    // already an event.
    run_dir_watch watch;
    if (int r = watch.open(); r < 0) {
        report(self.name, "cannot watch %s: %s", kestroval::run_dir, run_dir_watch::failure_text(r));
        return exit_failed;
    }
    char **names = argv + first;
    int count = argc - first;
    for (;;) {
        if (all_readable(names, count, false))
            return exit_ok;
        // Every change may be the one: a file put in place or made
        // readable, an override gone, the directory back.
        bool changed = false;
        while (!changed) {
            int r = watch.wait(timeout_given ? &deadline : nullptr);
            if (r == -EINTR)
                continue;
            if (r == -ETIMEDOUT) {
                // What came with the deadline counts.
                if (all_readable(names, count, false))
                    return exit_ok;
                report(self.name, "timed out after %s seconds", timeout_text);
                all_readable(names, count, true);
                return exit_failed;
            }
            if (r < 0) {
                report(self.name, "cannot watch %s: %s", kestroval::run_dir, run_dir_watch::failure_text(r));
                return exit_failed;
            }
            change c;
            while ((r = watch.next(c)) > 0)
                changed = true;
            if (r < 0) {
                report(self.name, "cannot watch %s: %s", kestroval::run_dir, run_dir_watch::failure_text(r));
                return exit_failed;
            }
        }
    }
}

} // namespace

// clang-format off
const command wait_command = {
    "wait", "wait [OPTION]... NAME...", "wait NAME...", "wait until every NAME can be read",
    "Wait until every NAME can be read, as get reads it (HWID-fixed and the\n"
    "key files count), then exit 0: at once when they already can. It is woken\n"
    "by the changes of " KESTROVAL_RUN_DIR " alone (inotify): it needs no bus\n"
    "and never polls, and works for any user.\n"
    "\n"
    "      --timeout SECONDS  give up after SECONDS (such as 10 or 0.5): the exit\n"
    "                         status is 1, and each NAME missing or present but\n"
    "                         unreadable is reported\n"
    "  -h, --help             print this help\n",
    run_wait};
// clang-format on

} // namespace tool
