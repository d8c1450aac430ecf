// SPDX-License-Identifier: LGPL-2.1-or-later
// The writing commands: set, add, clear. Each is one request to the
// parameter service through the library's internal write interface, which
// gives the service's whole answer.
#include <cerrno>
#include <cstdlib>

#include <kestroval.h>

#include "answers.h"
#include "messages.h"
#include "options.h"
#include "request.h"
#include "tool.h"
#include "utf8.h"
#include "write/writer.h"

namespace tool {
namespace {

// A record the bus cannot carry is reported before anything is sent.
bool carried_by_the_bus(const kestroval_param *records)
{
    for (const kestroval_param *p = records; p->name != nullptr; p++) {
        const char *what = !is_valid_utf8(p->name) ? "the name" : !is_valid_utf8(p->value) ? "the value" : nullptr;
        if (what != nullptr) {
            report(p->name, "%s is not valid UTF-8, which the system bus cannot carry; nothing was sent", what);
            return false;
        }
    }
    return true;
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
    if (!carried_by_the_bus(records.get()))
        return exit_failed;

    kestroval::service_answer answer;
    int error = only_new ? kestroval::write_add(records.get(), &answer) : kestroval::write_set(records.get(), &answer);
    if (error == 0)
        return exit_ok;
    // add's own test of a record stopped it before anything was sent.
    if (answer.record >= 0)
        report(records[answer.record].name, "%s", explain(operation::add, error));
    else
        report_answer(self.name, request_kind::store, answer);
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

    kestroval::service_answer answer;
    if (kestroval::write_clear(&answer) == 0)
        return exit_ok;
    report_answer(self.name, request_kind::clear, answer);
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
