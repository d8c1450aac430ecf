// SPDX-License-Identifier: LGPL-2.1-or-later
// The writing commands: set, add, clear. Each is one request to the
// parameter service through the library's internal write interface, which
// gives the service's whole answer.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <kestroval.h>

#include "answers.h"
#include "message_size.h"
#include "messages.h"
#include "options.h"
#include "request.h"
#include "shared/bus_contract.h"
#include "shared/utf8.h"
#include "tool.h"
#include "write/writer.h"

namespace tool {
namespace {

namespace bus = kestroval::bus;

// A record the bus cannot carry is reported before anything is sent.
bool carried_by_the_bus(const request_builder &request)
{
    // Records are checked in order, the name before the value, and the first bad one ends the
    // check, so one line is reported even when several records are bad. An empty request passes.
    for (std::size_t i = 0; i < request.size(); i++) {
        const kestroval_param &p = request.records()[i];
        const char *what = !kestroval::is_valid_utf8(p.name)    ? "the name"
                           : !kestroval::is_valid_utf8(p.value) ? "the value"
                                                                : nullptr;
        if (what != nullptr) {
            char subject[320];
            request.describe(i, subject, sizeof subject);
            report(subject, "%s is not valid UTF-8, which the system bus cannot carry; nothing was sent", what);
            return false;
        }
    }
    return true;
}

// The operands and the files, in the order given, taken once every option
// is known (--null may come after --file).
struct pending_argument {
    // Borrowed from the command line: releasing the array does not release the text.
    char *argument;
    // True for the value of a --file, false for a NAME=VALUE operand.
    bool is_file;
};
// The count is both the number of items taken and the index the next one goes to.
struct pending_arguments {
    kestroval::malloc_ptr<pending_argument[]> items;
    int count = 0;
};

// The body of set and add, which differ only in the write call that only_new selects. It collects
// the arguments, builds the records from them, checks that the bus can carry the whole request,
// and sends it once. Every return before the write call leaves the stored parameters untouched.
int run_store(const command &self, int argc, char **argv, bool only_new)
{
    bool file = false, null = false;
    // The pointer has to be there for --file to take a value at all; what it ends up holding is
    // not used.
    const char *last_file = nullptr; // each one is taken in order below
    const option options[] = {{0, "file", &file, &last_file}, {'0', "null", &null}, {0, nullptr, nullptr}};
    pending_arguments pending;
    // One slot for each element of argv is enough, since an operand or a --file value uses up at
    // least one. The callback below stores without a bounds check and relies on this size.
    pending.items.reset(
        static_cast<pending_argument *>(std::calloc(static_cast<std::size_t>(argc), sizeof(pending_argument))));
    if (!pending.items) {
        report(self.name, "%s", std::strerror(ENOMEM));
        return exit_failed;
    }
    // The lambda captures nothing and reaches the list through the raw pointer. An operand comes
    // with a null option; as --file is the one option here with a value, a non-null option means a
    // file.
    ordered_arguments ordered{[](void *raw, const option *o, const char *argument) {
                                  auto &p = *static_cast<pending_arguments *>(raw);
                                  p.items[p.count++] = {const_cast<char *>(argument), o != nullptr};
                              },
                              &pending};
    if (int stop = parse_ordered_options(self, options, argc, argv, ordered); stop != keep_going)
        return stop;
    // This test comes before the one for --null, so "set --null" alone is told that records are
    // missing, while "set --null A=1" is told that --null needs a file.
    if (pending.count == 0)
        return usage_error(&self, "missing NAME=VALUE or --file FILE");
    if (null && !file)
        return usage_error(&self, "--null is the form of the records of --file: give --file FILE");

    request_builder request;
    // One form holds for every file, wherever --null stands: in "--file a --null --file b" both
    // are read as NUL-ended records.
    auto form = null ? kestroval::record_form::nul : kestroval::record_form::lines;
    int operands = 0;
    for (int i = 0; i < pending.count; i++) {
        const pending_argument &a = pending.items[i];
        // The number goes up for operands alone: in "A=1 --file f B=2", B=2 is operand 2, although
        // it is the third item.
        int stop = a.is_file ? request.add_file(a.argument, form) : request.add_operand(self, a.argument, ++operands);
        if (stop != keep_going)
            return stop;
    }
    if (!carried_by_the_bus(request))
        return exit_failed;
    // Kept after the check as well, because the report of a refusal takes the size too.
    std::uint64_t size = message_size(request.records());
    if (!fits_the_bus(self.name, size))
        return exit_failed;

    kestroval::service_answer answer;
    int error = only_new ? kestroval::write_add(request.records(), &answer)
                         : kestroval::write_set(request.records(), &answer);
    if (error == 0)
        return exit_ok;
    char subject[320];
    // add's own test of a record stopped it before anything was sent.
    if (answer.record >= 0) {
        // The index is known not to be negative here, so the cast keeps its value.
        request.describe(static_cast<std::size_t>(answer.record), subject, sizeof subject);
        read_words words;
        report(subject, "%s", explain_read(operation::add, request.records()[answer.record].name, error, words));
        return exit_failed;
    }
    // A refusal that names a record of a file is told of that file's line.
    long record = refused_record(answer, request.size());
    // The sign must be tested first: a negative record cast to size_t would become a huge index. A
    // record that came from an operand has no file, and its refusal is reported under the
    // command's name.
    if (record >= 0 && request.origin(static_cast<std::size_t>(record)).file != nullptr) {
        request.describe(static_cast<std::size_t>(record), subject, sizeof subject);
        report_answer(subject, bus::caller_kind::store, answer, size);
    } else {
        report_answer(self.name, bus::caller_kind::store, answer, size);
    }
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

// Unlike set and add, this builds no records: the operands in argv are themselves the list that is
// measured and sent, repeated names included.
int run_unset(const command &self, int argc, char **argv)
{
    const option options[] = {{0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (first == argc)
        return usage_error(&self, "missing NAME");
    // The names go as they are: the service judges them, and a name that
    // is not stored is no error.
    for (int i = first; i < argc; i++) {
        // All names are checked before the request is made, so one bad name at the end keeps the
        // earlier ones from being removed.
        if (!kestroval::is_valid_utf8(argv[i])) {
            report(argv[i], "the name is not valid UTF-8, which the system bus cannot carry; nothing was sent");
            return exit_failed;
        }
    }
    // argv is ended by a null pointer, as the names must be.
    std::uint64_t size = message_size(argv + first);
    if (!fits_the_bus(self.name, size))
        return exit_failed;
    kestroval::service_answer answer;
    if (kestroval::write_remove(argv + first, &answer) == 0)
        return exit_ok;
    report_answer(self.name, bus::caller_kind::store, answer, size);
    return exit_failed;
}

int run_clear(const command &self, int argc, char **argv)
{
    bool yes = false;
    const option options[] = {{0, "yes", &yes}, {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    // Names are refused rather than ignored: "clear --yes FOO" must not erase everything when only
    // FOO was meant.
    if (first < argc)
        return usage_error(&self, "unexpected argument '%s'", argv[first]);
    // The flag is the only confirmation; there is no prompt, so this test has to stay ahead of the
    // request.
    if (!yes)
        return usage_error(&self, "this erases the device's parameters: give --yes to do it");

    kestroval::service_answer answer;
    if (kestroval::write_clear(&answer) == 0)
        return exit_ok;
    // A clear carries no records, so there is no message size to pass on.
    report_answer(self.name, bus::caller_kind::clear, answer);
    return exit_failed;
}

} // namespace

// clang-format off
const command set_command = {
    "set", "set [--file FILE [--null]]... [NAME=VALUE]...", "set NAME=VALUE...",
    "store parameters through the parameter service",
    "Store each NAME with its VALUE through the parameter service, all in one\n"
    "request. A VALUE may hold any bytes but NUL, \"=\" and newlines included;\n"
    "a NAME ends at the first \"=\". Records are taken in the order given, a\n"
    "file's at the place of its --file, and a later record of a name wins. What\n"
    "the service refuses is reported, and the exit status is 1.\n"
    "\n"
    "      --file FILE   the records of FILE (- for standard input): NAME=VALUE\n"
    "                    lines; blank lines and lines beginning with # are\n"
    "                    skipped; a line ending in a carriage return is refused\n"
    "  -0, --null        FILE holds NAME=VALUE records ended by NUL bytes, as\n"
    "                    list --null prints them; nothing is skipped\n"
    "  -h, --help        print this help\n",
    run_set};

// Its options are parsed by the same code as those of set, so a change to either help text usually
// concerns both.
const command add_command = {
    "add", "add [--file FILE [--null]]... [NAME=VALUE]...", "add NAME=VALUE...",
    "store parameters that do not exist yet",
    "Store each NAME with its VALUE, as set does, but only when none of them\n"
    "exists yet: otherwise nothing is sent, and the first that exists is\n"
    "reported. The service checks again as it stores: of two adds of one name\n"
    "at once, one succeeds.\n"
    "\n"
    "      --file FILE   the records of FILE, as set takes them\n"
    "  -0, --null        FILE holds NUL-ended records, as set takes them\n"
    "  -h, --help        print this help\n",
    run_add};

const command unset_command = {
    "unset", "unset NAME...", "unset NAME...", "remove parameters through the parameter service",
    "Remove each NAME through the parameter service, all in one request. A\n"
    "NAME that is not stored is no error. A name the service keeps at a clear\n"
    "(HWID) is removed too; a default comes back only with clear.\n"
    "\n"
    "  -h, --help   print this help\n",
    run_unset};

// The usage shows --yes without brackets because the command refuses to run without it.
const command clear_command = {
    "clear", "clear --yes", "clear --yes", "erase the device's parameters",
    "Ask the parameter service to clear the device's parameters. What it\n"
    "erases is up to the service; without --yes nothing is done.\n"
    "\n"
    "      --yes    do it\n"
    "  -h, --help   print this help\n",
    run_clear};
// clang-format on

} // namespace tool
