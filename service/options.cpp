// SPDX-License-Identifier: LGPL-2.1-or-later
#include "options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "shared/bus_contract.h"
#include "shared/device.h"
#include "shared/param_name.h"

namespace kestrovald {
namespace {

// clang-format off
constexpr char usage[] =
    "Usage: kestrovald [OPTION]...\n"
    "The device's parameter service: keeps the parameters durably, publishes\n"
    "them in " KESTROVAL_RUN_DIR " and serves com.vurn.KestrovalParameters1 on the\n"
    "system bus. It runs in the foreground until SIGTERM or SIGINT.\n"
    "\n"
    "      --store DIR             the store's directory (/var/lib/kestroval)\n"
    "      --keep NAME             a parameter ClearDevice keeps (repeatable)\n"
    "      --max-parameters N      parameters a listing may show (60)\n"
    "      --max-unlisted N        key files and overrides, which a listing\n"
    "                              leaves out (16)\n"
    "      --delegated-reserve N   places of --max-parameters that the groups of\n"
    "                              writers= declarations cannot fill (8)\n"
    "      --max-value-bytes N     the longest value in bytes (65536)\n"
    "      --writers-group GROUP   who besides root may write (kestroval)\n"
    "      --verbose               log every request, also one that changes\n"
    "                              nothing (by default only changes, refusals\n"
    "                              and failures are logged)\n"
    "      --check-defaults        check the defaults files (their content and\n"
    "                              modes, not their owners or groups, which the\n"
    "                              start checks) and exit: 0 when they are\n"
    "                              good, 1 with what breaks a rule\n"
    "      --root DIR              with --check-defaults: the files below DIR, an\n"
    "                              image's tree\n"
    "      --forget NAME           remove NAME from the store of a stopped service\n"
    "                              and exit (repeatable): how a factory corrects\n"
    "                              a write-once parameter\n"
    "  -h, --help                  print this help\n"
    "      --version               print the version\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT; 1 when the store cannot be read or\n"
    "the service cannot start; 2 a usage error. See kestrovald(8), which also\n"
    "says how to recover a store with no good generation.\n";
// clang-format on

enum option_id : int {
    // Above any character's value, so that no long option is mistaken for the 'h', ':' or '?' that
    // getopt_long may return. The rest count up from here, to 267 for opt_version.
    opt_store = 256,
    opt_keep,
    opt_max_parameters,
    opt_max_unlisted,
    opt_delegated_reserve,
    opt_max_value_bytes,
    opt_writers_group,
    opt_verbose,
    opt_check_defaults,
    opt_root,
    opt_forget,
    opt_version,
};

// With a null flag, getopt_long returns the last field, which the switch in options_parse tells
// apart; --help shares 'h' with -h. The entry of zeros ends the table and must stay last.
constexpr struct option long_options[] = {
    {"store", required_argument, nullptr, opt_store},
    {"keep", required_argument, nullptr, opt_keep},
    {"max-parameters", required_argument, nullptr, opt_max_parameters},
    {"max-unlisted", required_argument, nullptr, opt_max_unlisted},
    {"delegated-reserve", required_argument, nullptr, opt_delegated_reserve},
    {"max-value-bytes", required_argument, nullptr, opt_max_value_bytes},
    {"writers-group", required_argument, nullptr, opt_writers_group},
    {"verbose", no_argument, nullptr, opt_verbose},
    {"check-defaults", no_argument, nullptr, opt_check_defaults},
    {"root", required_argument, nullptr, opt_root},
    {"forget", required_argument, nullptr, opt_forget},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// A decimal number from 0 to max, nothing else (no sign, no space).
bool parse_count(const char *text, std::size_t max, std::size_t &out) noexcept
{
    // strtoull would skip leading spaces and take a sign, turning "-1" into the largest number.
    // Asking for a digit first refuses these, and the empty text too.
    if (text[0] < '0' || text[0] > '9')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    // "12k" stops at the k and is refused; "007" is 7, as the base is fixed at 10. A refusal
    // leaves out unchanged.
    if (errno != 0 || *end != '\0' || n > max)
        return false;
    // Loses nothing: n is at most max, itself a size_t.
    out = static_cast<std::size_t>(n);
    return true;
}

// Returns the result as well as printing, so that a usage error can be told and returned in one
// statement.
parsed try_help() noexcept
{
    std::fputs("Try 'kestrovald --help' for more information.\n", stderr);
    return parsed::bad;
}

// An option's error, as the service names it: "kestrovald: " and the text.
__attribute__((format(printf, 1, 0))) void say(const char *format, va_list args) noexcept
{
    // Uses args up: the caller may only end the list afterwards, not read it again.
    std::fputs("kestrovald: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// A usage error, told with the way to the help.
__attribute__((format(printf, 1, 2))) parsed bad(const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
    return try_help();
}

// The options are right, but there is no memory to hold them.
__attribute__((format(printf, 1, 2))) parsed failed(const char *format, ...) noexcept
{
    // No pointer to the help here, since the command line was not at fault; main exits with 1 for
    // this and with 2 for bad().
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
    return parsed::failed;
}

} // namespace

// Reads the options from left to right into options and stops at the first error, which may leave
// it partly filled; main then exits without using it. An option with a single value takes the last
// one given, while --keep and --forget add up.
parsed options_parse(int argc, char **argv, service_options &options) noexcept
{
    // No value can be longer than a message of the system bus.
    constexpr std::size_t max_value_limit = kestroval::bus::max_message_size;
    // The messages below spell this limit and the one for values out as text, so a change here
    // must be made there too.
    constexpr std::size_t max_parameters_limit = 100000;
    // The messages are the service's own, named "kestrovald" whatever path
    // it was started by: ":" makes a missing argument distinct.
    opterr = 0;
    int id;
    // -1 means that no option is left. On glibc, plain arguments are moved behind the options
    // meanwhile, so they are met only after the loop.
    while ((id = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
        switch (id) {
        case opt_store:
            if (optarg[0] == '\0')
                return bad("--store: an empty directory name");
            // Keeps the pointer into argv, without a copy; argv lasts as long as the process.
            options.store_dir = optarg;
            break;
        case opt_keep:
            // Checked before it is stored, so a mistyped name stops the start instead of quietly
            // keeping nothing at a clear.
            if (!kestroval::param_name_is_valid(optarg))
                return bad("--keep: not a parameter name: '%s'", optarg);
            // The set serves for its names; the value is left empty.
            if (options.keep.set(optarg, "") < 0)
                return failed("--keep: out of memory");
            break;
        case opt_max_parameters:
            // Written straight into the limits, where a refused number leaves the earlier value. 0
            // is accepted as a limit.
            if (!parse_count(optarg, max_parameters_limit, options.limits.max_parameters))
                return bad("--max-parameters: not a number from 0 to 100000: '%s'", optarg);
            break;
        case opt_max_unlisted:
            if (!parse_count(optarg, max_parameters_limit, options.limits.max_unlisted))
                return bad("--max-unlisted: not a number from 0 to 100000: '%s'", optarg);
            break;
        case opt_delegated_reserve:
            if (!parse_count(optarg, max_parameters_limit, options.limits.delegated_reserve))
                return bad("--delegated-reserve: not a number from 0 to 100000: '%s'", optarg);
            break;
        case opt_max_value_bytes:
            // The upper end is the bus's message size, not the 100000 of the counts.
            if (!parse_count(optarg, max_value_limit, options.limits.max_value_bytes))
                return bad("--max-value-bytes: not a number from 0 to 33554432: '%s'", optarg);
            break;
        case opt_writers_group:
            if (optarg[0] == '\0')
                return bad("--writers-group: an empty group name");
            options.writers_group = optarg;
            break;
        case opt_verbose:
            options.verbose = true;
            break;
        case opt_check_defaults:
            options.check_defaults = true;
            break;
        case opt_root:
            // An empty name would look the same as no --root in the check after the loop, and so
            // pass unnoticed.
            if (optarg[0] == '\0')
                return bad("--root: an empty directory name");
            options.root = optarg;
            break;
        case opt_forget:
            if (!kestroval::param_name_is_valid(optarg))
                return bad("--forget: not a parameter name: '%s'", optarg);
            // Gathered here and removed later by forget_names, in one commit however many names
            // are given.
            if (options.forget.set(optarg, "") < 0)
                return failed("--forget: out of memory");
            break;
        case 'h':
            std::fputs(usage, stdout);
            // Output to a file or pipe is buffered, so a failed write, as on a full disk, may show
            // only at the flush. Options after this one are not read.
            return std::fflush(stdout) == 0 ? parsed::done : parsed::bad;
        case opt_version:
            std::fputs("kestrovald " KESTROVAL_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? parsed::done : parsed::bad;
        case ':':
            // optind has already moved past the option, so the one before it is the option as it
            // was typed.
            return bad("option '%s' requires an argument", argv[optind - 1]);
        default:
            // An unknown or ambiguous long option, or one given a value it
            // does not take, is named as it was given.
            if (std::strncmp(argv[optind - 1], "--", 2) == 0)
                return bad("unrecognized option '%s'", argv[optind - 1]);
            return bad("invalid option -- '%c'", optopt);
        }
    }
    // The service takes no plain arguments; whatever is left, also after a "--", is refused.
    if (optind < argc)
        return bad("unexpected argument '%s'", argv[optind]);
    // Checked once all options are read, so that --root may stand before or after
    // --check-defaults.
    if (options.root[0] != '\0' && !options.check_defaults)
        return bad("--root goes with --check-defaults");
    // main looks at check_defaults first, so without this refusal the names to forget would be
    // silently ignored.
    if (!options.forget.empty() && options.check_defaults)
        return bad("--forget and --check-defaults are two tasks: give one");
    return parsed::run;
}

} // namespace kestrovald
