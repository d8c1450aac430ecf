// SPDX-License-Identifier: LGPL-2.1-or-later
// The writing commands: set, add, clear. Each is one request to the
// parameter service through the library.
#include <cerrno>
#include <cstdlib>

#include <kestroval.h>

#include "messages.h"
#include "options.h"
#include "request.h"
#include "tool.h"

namespace tool {
namespace {

// The record that made kestroval_add fail with `error` before sending, or
// null when the service refused the request. The library tests the records
// in order and stops at the first that fails; reading each the same way
// (HWID without its override) finds that record.
const char *failed_record(const kestroval_param *records, int error)
{
    kestroval_ignore_overrides(1);
    for (const kestroval_param *p = records; p->name != nullptr; p++) {
        char *value = kestroval_get_single(p->name);
        int found = value != nullptr ? EEXIST : errno;
        std::free(value);
        if (found == error)
            return p->name;
        // A record the library passed: absent. Anything else means the
        // parameters changed in between; name none.
        if (found != ENOENT)
            return nullptr;
    }
    return nullptr;
}

int run_store(const command &self, int argc, char **argv, bool only_new)
{
    const option options[] = {{0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    request records;
    if (int stop = make_request(self, argc - first, argv + first, records); stop != keep_going)
        return stop;

    int error = only_new ? kestroval_add(records.get()) : kestroval_set(records.get());
    if (error == 0)
        return exit_ok;
    const char *record = only_new ? failed_record(records.get(), error) : nullptr;
    if (record != nullptr)
        report(record, "%s", explain(operation::add, error));
    else
        report(self.name, "%s", explain(operation::set, error));
    return exit_failed;
}

int run_set(const command &self, int argc, char **argv)
{
    return run_store(self, argc, argv, false);
}

int run_add(const command &self, int argc, char **argv)
{
    return run_store(self, argc, argv, true);
}

int run_clear(const command &self, int argc, char **argv)
{
    bool yes = false;
    const option options[] = {{0, "yes", &yes}, {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (first < argc)
        return usage_error(&self, "unexpected argument '%s'", argv[first]);
    if (!yes)
        return usage_error(&self, "this erases the device's parameters: give --yes to do it");

    int error = kestroval_clear();
    if (error == 0)
        return exit_ok;
    report(self.name, "%s", explain(operation::clear, error));
    return exit_failed;
}

} // namespace

const command set_command = {
    "set", "set NAME=VALUE...", "set NAME=VALUE...", "store parameters through the parameter service",
    "Store each NAME with its VALUE through the parameter service, all in one\n"
    "request. A VALUE may hold any bytes but NUL, \"=\" and newlines included;\n"
    "a NAME ends at the first \"=\". What the service refuses is reported, and\n"
    "the exit status is 1.\n"
    "\n"
    "  -h, --help   print this help\n",
    run_set};

const command add_command = {
    "add", "add NAME=VALUE...", "add NAME=VALUE...", "store parameters that do not exist yet",
    "Store each NAME with its VALUE, as set does, but only when none of them\n"
    "exists yet: otherwise nothing is sent, and the first that exists is\n"
    "reported.\n"
    "\n"
    "  -h, --help   print this help\n",
    run_add};

const command clear_command = {
    "clear", "clear --yes", "clear --yes", "erase the device's parameters",
    "Ask the parameter service to clear the device's parameters. What it\n"
    "erases is up to the service; without --yes nothing is done.\n"
    "\n"
    "      --yes    do it\n"
    "  -h, --help   print this help\n",
    run_clear};

} // namespace tool
