// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool as a table of invocations: the arguments, the parameter
// directory and the service's answer, and what must come out: standard
// output, standard error, the exit status and the calls that reached the
// service.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/isolate.h"
#include "support/printing.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"
#include "write/write_support.h"

namespace {

using namespace tool_test;
using sandbox::service_answer;
using write_test::add_calls_without_add;
using write_test::clear_call;
using write_test::seen_call;
using write_test::set_call;

enum class bus { service, none };

// A row names only the fields that differ from these defaults, and what it leaves out is still
// checked: no out, err or calls means that nothing may be printed or sent. Designated initialisers
// must follow the order of declaration, so a field moved here breaks the rows that name it, and a
// new one is best given a default.
struct invocation {
    // This becomes part of a GoogleTest test name, so it may hold only letters, digits and
    // underscores, and two rows may not share one. It is a bare pointer that the row does not own,
    // so it must point to text that outlives the row, such as a literal.
    const char *name = ""; // the case's name in the test list
    std::vector<std::string> args = {};
    entries files = {};
    // Set on the service before the tool runs, and without effect in a row that has no service.
    // The default is success, so a row about a refusal must say so.
    service_answer answer = service_answer::success();
    bus with = bus::service;
    std::string out = {};
    std::string err = {};
    // The rows use 0 for success, 1 for a request that failed or was only partly met, and 2 for a
    // command line the tool refuses.
    int status = 0;
    std::vector<seen_call> calls = {}; // what the service must have received
    // The directory is removed after the fixture has set up, so files named in the same row would
    // not be there for the tool to read.
    bool no_directory = false;    // no /run/libkestroval at all
    // Not owned: the rows point to the sandbox's own user objects, and null leaves the choice of
    // user to run_tool.
    const sandbox::user *as = nullptr; // the user that runs the tool, if not root
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// invocation. It makes a failing row show as the command line that was run, in place of a dump of
// the object's bytes.
void PrintTo(const invocation &c, std::ostream *os)
{
    *os << "kestroval";
    for (const std::string &arg : c.args) {
        *os << " ";
        // Arguments in the table hold newlines, control bytes and bytes that are no UTF-8, so they
        // go through print_bytes and not straight to the stream.
        sandbox::print_bytes(arg, os);
    }
}

// The rows expect the same words, "refused by the parameter service", for this error and for
// too_many_error; only the message after them tells the two apart.
const std::string invalid_error = "com.vurn.KestrovalParameters1.InvalidParameterError";
const std::string too_many_error = "com.vurn.KestrovalParameters1.TooManyParametersError";
// The words expected for this one depend on the command: "could not store it" for set and add,
// "could not clear its storage" for clear.
const std::string media_error = "com.vurn.KestrovalParameters1.MediaError";
const std::string access_denied = "org.freedesktop.DBus.Error.AccessDenied";
// An error the tool has no words for: its name is expected in the output before the message, so
// that the user can tell what was answered.
const std::string other_error = "org.freedesktop.DBus.Error.Failed";
// The service's refusal of a record outside the names a declaration's
// writers= delegates to the caller's groups.
const std::string not_delegated = "not delegated to the caller's groups: record 2 (\"HWID\"): outside NET_*";

// Many rows share these values, and their expected output spells them out. Changing one means
// changing the texts in the get, list and hwid rows, and the numbers derived from 7d4.1.
const entries sample = {file("HWID", "7d4.1"), file("MODEL", "Kestrel 7"), file("REGION", "eu-west")};
// A value a line-by-line or unquoting reader gets wrong.
const std::string odd_value = "it's \"quoted\"\nline 2\n";

// Takes base by value, so the shared sample stays as it is for the next row.
entries with(entries base, std::initializer_list<entry> more)
{
    // Entries are added and none is replaced: a name already in base would then stand in the list
    // twice. The rows use it for names that sample does not hold.
    base.insert(base.end(), more);
    return base;
}

// What a usage error of `command` ("" for the tool's own) prints.
std::string usage(const std::string &command, const std::string &message)
{
    // With "get" and "missing NAME" the result is "kestroval: get: missing NAME" and then "Try
    // 'kestroval get --help' for more information." With an empty command both the subject and the
    // word after "kestroval" in the hint fall away, leaving "kestroval: missing command" and "Try
    // 'kestroval --help' ...".
    std::string subject = command.empty() ? "" : command + ": ";
    std::string help = command.empty() ? "kestroval" : "kestroval " + command;
    return "kestroval: " + subject + message + "\nTry '" + help + " --help' for more information.\n";
}

// Shared by get, add, wait and watch, which must refuse a bad name in the same words. The limit is
// tested from just above it, with a name of 63 bytes. It carries no newline, because get and add
// end the line there while wait and watch go on with a hint.
const std::string not_a_name = "not a valid parameter name (1 to 62 bytes, not beginning with \".\", no \"/\")";
// Unlike not_a_name and no_bus this ends with its newline, so the rows that use it add none.
const std::string no_run_dir =
    "/run/libkestroval is missing: the parameter service (kestrovald) makes it and publishes the parameters there\n";
// Expected where a row has bus::none. There is no service to ask in such a row, so this text and
// the status are what it checks.
const std::string no_bus = "the system bus cannot be reached, so nothing was sent";
// The stand-in's message with every error it answers.
const std::string stand_in = "answer of the stand-in";
// A prefix ending in a space: each hwid failure row adds its reason and the newline.
const std::string no_hwid = "kestroval: HWID: no hardware identifier: ";
// clang-format off
const std::string malformed_hwid =
    no_hwid + "the value is not of the form MAJOR or MAJOR.MINOR (hexadecimal), or it is 0\n";

// These rows keep the default service running, so their empty calls are really compared with what
// arrived. That matters most for set, add and clear, where a command line refused too late could
// already have written something. Messages about operands give a position and not the text: in
// "REGION=eu-north S3CRET-asname" the second operand is at fault, and the expected error holds
// "operand 2" without the word itself.
std::vector<invocation> usage_cases()
{
    // Nothing is read or sent: no case here has calls.
    return {
        {.name = "no_command", .args = {}, .err = usage("", "missing command"), .status = 2},
        {.name = "unknown_command", .args = {"frob"}, .err = usage("", "frob: unknown command"), .status = 2},
        {.name = "unknown_tool_option", .args = {"--frob", "get"}, .err = usage("", "--frob: unknown option"), .status = 2},
        {.name = "get_without_name", .args = {"get"}, .err = usage("get", "missing NAME"), .status = 2},
        {.name = "get_unknown_option", .args = {"get", "-q", "MODEL"}, .err = usage("get", "unknown option -q"), .status = 2},
        {.name = "get_unknown_long_option", .args = {"get", "--raw=1", "MODEL"}, .err = usage("get", "unknown option --raw=1"), .status = 2},
        {.name = "get_raw_with_two_names", .args = {"get", "--raw", "MODEL", "REGION"},
         .err = usage("get", "--raw prints one value exactly: give one NAME"), .status = 2},
        {.name = "get_raw_and_null", .args = {"get", "-n0", "MODEL"},
         .err = usage("get", "--raw and --null exclude each other"), .status = 2},
        {.name = "list_with_argument", .args = {"list", "MODEL"}, .err = usage("list", "unexpected argument 'MODEL'"), .status = 2},
        {.name = "hwid_with_argument", .args = {"hwid", "HWID"}, .err = usage("hwid", "unexpected argument 'HWID'"), .status = 2},
        {.name = "set_without_record", .args = {"set"}, .err = usage("set", "missing NAME=VALUE or --file FILE"), .status = 2},
        // An operand is named by its place: a mistyped "KEY secret" or
        // "=secret" holds a value, which no message shows. A --file counts
        // no place. The good record before it is not sent either.
        {.name = "set_name_without_equals", .args = {"set", "REGION=eu-north", "S3CRET-asname"},
         .err = usage("set", "operand 2 has no '=': each operand is NAME=VALUE"), .status = 2},
        {.name = "set_without_name", .args = {"set", "=S3CRET"}, .err = usage("set", "operand 1 has no NAME before '='"), .status = 2},
        {.name = "set_place_leaves_files_out", .args = {"set", "--file", "/dev/null", "A=1", "--file", "/dev/null", "=S3CRET"},
         .err = usage("set", "operand 2 has no NAME before '='"), .status = 2},
        {.name = "add_name_without_equals", .args = {"add", "S3CRET"}, .err = usage("add", "operand 1 has no '=': each operand is NAME=VALUE"), .status = 2},
        {.name = "clear_without_yes", .args = {"clear"},
         .err = usage("clear", "this erases the device's parameters: give --yes to do it"), .status = 2},
        {.name = "clear_yes_is_no_argument", .args = {"clear", "yes"}, .err = usage("clear", "unexpected argument 'yes'"), .status = 2},
        {.name = "clear_short_y_is_unknown", .args = {"clear", "-y"}, .err = usage("clear", "unknown option -y"), .status = 2},
        // --version takes nothing more, like every command that takes no
        // argument.
        {.name = "version_with_argument", .args = {"--version", "extra"}, .err = usage("", "unexpected argument 'extra'"),
         .status = 2},
    };
}

// What getopt_long gives every GNU tool: options after operands, "--"
// ending the options wherever it stands, and abbreviated long options.
std::vector<invocation> option_order_cases()
{
    // The outputs are chosen so that an option which was ignored would show: "--ign --r HWID" must
    // give 7d4.1 and not the override 1.2, and must end without a newline. A string that ends in a
    // zero byte is built by adding '\0' to a std::string; adding it to a bare literal would be
    // pointer arithmetic and lose the byte. "--he" fits both --hex and --help and is refused,
    // while "--hex" in full is accepted.
    return {
        {.name = "get_options_after_names", .args = {"get", "ODD", "MODEL", "-0"}, .files = with(sample, {file("ODD", odd_value)}),
         .out = odd_value + '\0' + "Kestrel 7" + '\0'},
        {.name = "get_raw_after_name", .args = {"get", "MODEL", "--raw"}, .files = sample, .out = "Kestrel 7"},
        {.name = "get_double_dash_after_a_name", .args = {"get", "MODEL", "--", "-n"}, .files = with(sample, {file("-n", "dash")}),
         .out = "Kestrel 7\ndash\n"},
        {.name = "get_abbreviated_options", .args = {"get", "--ign", "--r", "HWID"}, .files = with(sample, {file("HWID-fixed", "1.2")}),
         .out = "7d4.1"},
        {.name = "list_abbreviated_option", .args = {"list", "--nu"}, .files = {file("A", "B")}, .out = std::string("A=B") + '\0'},
        {.name = "hwid_abbreviated_options", .args = {"hwid", "--ig", "--hex"}, .files = with(sample, {file("HWID-fixed", "1.2")}),
         .out = "0x07d401\n"},
        {.name = "clear_abbreviated_yes", .args = {"clear", "--y"}, .calls = {clear_call()}},
        {.name = "version_abbreviated", .args = {"--vers"}, .out = "kestroval " KESTROVAL_VERSION "\n"},
        // An abbreviation of several names is refused, naming them.
        {.name = "hwid_ambiguous_abbreviation", .args = {"hwid", "--he"},
         .err = usage("hwid", "ambiguous option --he (--hex, --help)"), .status = 2},
        // An option after the records is an option still: nothing is sent.
        {.name = "set_unknown_option_after_records", .args = {"set", "A=1", "-q"}, .err = usage("set", "unknown option -q"),
         .status = 2},
    };
}

// Names are handled one by one: a name that fails gives a line on standard error and status 1, and
// the names after it are still printed. HWID is answered from HWID-fixed when that file is there,
// unless --ignore-overrides is given; HWID-fixed asked for by its own name gives its own value
// either way.
std::vector<invocation> get_cases()
{
    // Literals such as "A\x9b" "B" are in two pieces on purpose. A hexadecimal escape takes as
    // many hex digits as follow it, so "\x9bB" would be read as one escape and not as a byte and
    // the letter B. The cluster "-n0" gives --raw and --null together, which is why its row
    // expects the message that they exclude each other.
    return {
        {.name = "get_one", .args = {"get", "MODEL"}, .files = sample, .out = "Kestrel 7\n"},
        {.name = "get_in_the_order_given", .args = {"get", "REGION", "MODEL"}, .files = sample, .out = "eu-west\nKestrel 7\n"},
        {.name = "get_value_with_newlines_and_quotes", .args = {"get", "ODD"}, .files = {file("ODD", odd_value)},
         .out = odd_value + "\n"},
        {.name = "get_raw_adds_nothing", .args = {"get", "-n", "ODD"}, .files = {file("ODD", odd_value)}, .out = odd_value},
        {.name = "get_raw_empty_value", .args = {"get", "--raw", "EMPTY"}, .files = {file("EMPTY", "")}, .out = ""},
        {.name = "get_empty_value", .args = {"get", "EMPTY"}, .files = {file("EMPTY", "")}, .out = "\n"},
        {.name = "get_null_ends_each_value", .args = {"get", "-0", "ODD", "MODEL"}, .files = with(sample, {file("ODD", odd_value)}),
         .out = odd_value + '\0' + "Kestrel 7" + '\0'},
        {.name = "get_name_beginning_with_dash", .args = {"get", "--", "-fixed"}, .files = {file("-fixed", "dash")}, .out = "dash\n"},
        {.name = "get_override_of_hwid", .args = {"get", "HWID"}, .files = with(sample, {file("HWID-fixed", "1.2")}), .out = "1.2\n"},
        {.name = "get_ignoring_overrides", .args = {"get", "--ignore-overrides", "HWID", "HWID-fixed"},
         .files = with(sample, {file("HWID-fixed", "1.2")}), .out = "7d4.1\n1.2\n"},
        // Each error number of a read, and what was found is still printed.
        {.name = "get_missing_among_found", .args = {"get", "MODEL", "MISSING", "REGION"}, .files = sample,
         .out = "Kestrel 7\neu-west\n", .err = "kestroval: MISSING: no such parameter\n", .status = 1},
        {.name = "get_invalid_names", .args = {"get", ".hidden", "a/b", std::string(63, 'n'), "", "MODEL"}, .files = sample,
         .out = "Kestrel 7\n",
         .err = "kestroval: .hidden: " + not_a_name + "\nkestroval: a/b: " + not_a_name + "\nkestroval: " +
                std::string(63, 'n') + ": " + not_a_name + "\nkestroval: \"\": " + not_a_name + "\n",
         .status = 1},
        {.name = "get_unreadable", .args = {"get", "SECRET"}, .files = {unreadable("SECRET")},
         .err = "kestroval: SECRET: Permission denied\n", .status = 1},
        // What stands where a parameter's file should is named: the
        // library's EIO, and its ENOENT for a link to nothing, say less.
        {.name = "get_read_error", .args = {"get", "BROKEN"}, .files = {directory("BROKEN")},
         .err = "kestroval: BROKEN: a folder, which holds no value\n", .status = 1},
        {.name = "get_no_memory", .args = {"get", "HUGE", "MODEL"}, .files = with(sample, {huge("HUGE")}), .out = "Kestrel 7\n",
         .err = "kestroval: HUGE: Cannot allocate memory\n", .status = 1},
        // A FIFO is no parameter file, and no read waits for its writer.
        {.name = "get_fifo", .args = {"get", "PIPE", "MODEL"}, .files = with(sample, {fifo("PIPE")}), .out = "Kestrel 7\n",
         .err = "kestroval: PIPE: a FIFO, which holds no value\n", .status = 1},
        {.name = "get_through_links", .args = {"get", "LINKED", "GONE", "LOOP", "TO_FOLDER", "TO_PIPE"},
         .files = with(sample, {fifo("PIPE"), directory("FOLDER"), linked("LINKED", "MODEL"), linked("GONE", "/nowhere"),
                                linked("LOOP", "LOOP"), linked("TO_FOLDER", "FOLDER"), linked("TO_PIPE", "PIPE")}),
         .out = "Kestrel 7\n",
         .err = "kestroval: GONE: a dangling symbolic link, which holds no value\n"
                "kestroval: LOOP: a symbolic link that loops, which holds no value\n"
                "kestroval: TO_FOLDER: a symbolic link to a folder, which holds no value\n"
                "kestroval: TO_PIPE: a symbolic link to a FIFO, which holds no value\n",
         .status = 1},
        // A name that would break the message's line is escaped there.
        {.name = "get_name_with_newline", .args = {"get", "A\nB"}, .err = "kestroval: A\\nB: no such parameter\n", .status = 1},
        // And one that would drive a terminal: a C1 control (CSI) as UTF-8
        // encodes it, and the same byte alone, which is no UTF-8.
        {.name = "get_name_with_c1_control", .args = {"get", "A\xc2\x9b" "B"},
         .err = "kestroval: A\\xc2\\x9bB: no such parameter\n", .status = 1},
        {.name = "get_name_with_a_byte_not_utf8", .args = {"get", "A\x9b" "B"},
         .err = "kestroval: A\\x9bB: no such parameter\n", .status = 1},
    };
}

// The plain form is meant for a shell to read and the --null form for programs, so they leave out
// different names. Plain output drops what cannot be a shell variable, such as MAC-ADDR or 2ND,
// and --null keeps those. With --null a name holding "=" is dropped, because A=B with value C
// would read as A with value B=C. A dropped name costs status 1, but a file the caller may not
// read is passed over with status 0.
std::vector<invocation> list_cases()
{
    // A single quote inside a value closes the quoting, adds an escaped quote and opens it again,
    // so it's becomes 'it'\''s'; newlines stay as they are between the quotes. Files are given out
    // of order in the first row to show that the tool sorts them. The messages about names left
    // out are sorted as well: "$" comes before "2", and "2" before "M".
    return {
        {.name = "list_sorted_and_quoted", .args = {"list"}, .files = {file("REGION", "eu-west"), file("HWID", "7d4.1"), file("MODEL", "Kestrel 7")},
         .out = "HWID='7d4.1'\nMODEL='Kestrel 7'\nREGION='eu-west'\n"},
        {.name = "list_quotes_quotes_and_newlines", .args = {"list"}, .files = {file("ODD", odd_value), file("EMPTY", "")},
         .out = "EMPTY=''\nODD='it'\\''s \"quoted\"\nline 2\n'\n"},
        // The listing holds the files' own values, without the override.
        {.name = "list_without_override", .args = {"list"}, .files = with(sample, {file("HWID-fixed", "1.2")}),
         .out = "HWID='7d4.1'\nMODEL='Kestrel 7'\nREGION='eu-west'\n"},
        {.name = "list_ignoring_overrides", .args = {"list", "--ignore-overrides"}, .files = with(sample, {file("HWID-fixed", "1.2")}),
         .out = "HWID='7d4.1'\nMODEL='Kestrel 7'\nREGION='eu-west'\n"},
        {.name = "list_null", .args = {"list", "--null"}, .files = with(sample, {file("ODD", odd_value)}),
         .out = std::string("HWID=7d4.1") + '\0' + "MODEL=Kestrel 7" + '\0' + "ODD=" + odd_value + '\0' + "REGION=eu-west" + '\0'},
        {.name = "list_leaves_out_what_the_shell_cannot_assign", .args = {"list"},
         .files = with(sample, {file("MAC-ADDR", "00:1b"), file("2ND", "x"), file("$(reboot)", "x")}),
         .out = "HWID='7d4.1'\nMODEL='Kestrel 7'\nREGION='eu-west'\n",
         .err = "kestroval: $(reboot): not a shell variable name; left out (list --null shows it)\n"
                "kestroval: 2ND: not a shell variable name; left out (list --null shows it)\n"
                "kestroval: MAC-ADDR: not a shell variable name; left out (list --null shows it)\n",
         .status = 1},
        {.name = "list_null_holds_those", .args = {"list", "-0"}, .files = {file("MAC-ADDR", "00:1b"), file("2ND", "x")},
         .out = std::string("2ND=x") + '\0' + "MAC-ADDR=00:1b" + '\0'},
        {.name = "list_null_leaves_out_names_with_equals", .args = {"list", "-0"}, .files = {file("A=B", "C"), file("D", "E=F")},
         .out = std::string("D=E=F") + '\0',
         .err = "kestroval: A=B: a name holding \"=\" cannot be listed as NAME=VALUE; left out\n", .status = 1},
        // The library leaves out what the caller may not read.
        {.name = "list_without_unreadable", .args = {"list"}, .files = with(sample, {unreadable("SECRET")}),
         .out = "HWID='7d4.1'\nMODEL='Kestrel 7'\nREGION='eu-west'\n"},
        {.name = "list_empty_directory", .args = {"list"}},
        // A file that cannot be read stops the listing, which then prints
        // nothing.
        {.name = "list_no_memory", .args = {"list"}, .files = with(sample, {huge("HUGE")}),
         .err = "kestroval: list: Cannot allocate memory\n", .status = 1},
        // A user with a key file of its own reads VURNNSKEY from it, so the
        // listing fails while that file is missing: that is what is said.
        {.name = "list_as_daemon_without_its_key_file", .args = {"list"}, .files = with(sample, {file("VURNNSKEY", "shared")}),
         .err = "kestroval: list: the key file of user daemon, VURNNSKEY-daemon, is missing (VURNNSKEY is read from it)\n",
         .status = 1, .as = &sandbox::daemon},
        {.name = "list_as_keystore_without_its_key_file", .args = {"list"}, .files = {file("VURNNSKEY", "shared")},
         .err = "kestroval: list: the key file of user keystore, VURNNSKEY-keystore, is missing (VURNNSKEY is read from it)\n",
         .status = 1, .as = &sandbox::keystore},
        {.name = "list_as_daemon_with_its_key_file", .args = {"list"},
         .files = {file("VURNNSKEY", "shared"), file("VURNNSKEY-daemon", "own"), file("MODEL", "Kestrel 7")},
         .out = "MODEL='Kestrel 7'\nVURNNSKEY='own'\n", .as = &sandbox::daemon},
        // Before the service first ran, or after /run was emptied: that is
        // what is said, not a read error.
        {.name = "list_without_directory", .args = {"list"}, .err = "kestroval: list: " + no_run_dir, .status = 1,
         .no_directory = true},
        {.name = "list_all_without_directory", .args = {"list", "--all"}, .err = "kestroval: list: " + no_run_dir,
         .status = 1, .no_directory = true},
    };
}

// The number is MAJOR times 256 plus MINOR, both read as hexadecimal. For 7d4.1 that is 2004 * 256
// + 1 = 513025, or 0x07d401, padded to six digits. Without a MINOR it counts as 0, so 7D4 gives
// 513024, and the letters may be of either case. The largest value tested, ffff.ff, fills all six
// digits.
std::vector<invocation> hwid_cases()
{
    // The reading is strict: a newline after 7d4.1 already makes the value malformed, and 0.0 is
    // refused though its form is right. A malformed override is an error too; the tool must not
    // fall back to the good HWID beside it.
    return {
        {.name = "hwid_decimal", .args = {"hwid"}, .files = sample, .out = "513025\n"},
        {.name = "hwid_hex", .args = {"hwid", "--hex"}, .files = sample, .out = "0x07d401\n"},
        {.name = "hwid_largest", .args = {"hwid", "-x"}, .files = {file("HWID", "ffff.ff")}, .out = "0xffffff\n"},
        {.name = "hwid_major_only", .args = {"hwid"}, .files = {file("HWID", "7D4")}, .out = "513024\n"},
        {.name = "hwid_override", .args = {"hwid", "-x"}, .files = with(sample, {file("HWID-fixed", "1.2")}), .out = "0x000102\n"},
        {.name = "hwid_ignoring_overrides", .args = {"hwid", "-x", "--ignore-overrides"},
         .files = with(sample, {file("HWID-fixed", "1.2")}), .out = "0x07d401\n"},
        {.name = "hwid_missing", .args = {"hwid"}, .err = no_hwid + "no such parameter\n", .status = 1},
        {.name = "hwid_unreadable", .args = {"hwid"}, .files = {unreadable("HWID")}, .err = no_hwid + "Permission denied\n", .status = 1},
        {.name = "hwid_read_error", .args = {"hwid"}, .files = {directory("HWID")},
         .err = no_hwid + "a folder, which holds no value\n", .status = 1},
        {.name = "hwid_no_memory", .args = {"hwid"}, .files = {huge("HWID")}, .err = no_hwid + "Cannot allocate memory\n", .status = 1},
        // The library sets no error number for these: the read before
        // them, of an absent override, must not show through.
        {.name = "hwid_malformed", .args = {"hwid"}, .files = {file("HWID", "7d4.1\n")}, .err = malformed_hwid, .status = 1},
        {.name = "hwid_zero", .args = {"hwid"}, .files = {file("HWID", "0.0")}, .err = malformed_hwid, .status = 1},
        {.name = "hwid_malformed_override", .args = {"hwid"}, .files = with(sample, {file("HWID-fixed", "x")}),
         .err = malformed_hwid, .status = 1},
    };
}

// Rows where the service refuses still expect the call, since the request has to arrive before it
// can be answered. Rows where the tool itself finds the fault expect none, even if good records
// come first: "OK=1" before a bad value is not sent. For add this means that the names are looked
// up in the directory before the request goes out.
std::vector<invocation> write_cases()
{
    // The same as leaving calls out, but it says in the row that nothing being sent is the point
    // of the case.
    const std::vector<seen_call> nothing;
    // Both records stand in one call. A tool that sent them one at a time would make two calls and
    // fail the comparison, even if the same values were stored in the end.
    auto set_sent = std::vector{set_call({{"REGION", "eu-north"}, {"NOTE", odd_value}})};
    // In the row for a bad name, "\xc3\x28" is a byte that opens a two-byte sequence followed by
    // 0x28, which is "(" and cannot continue it. So the message must escape the first byte and
    // show the second as it is: \xc3(. The value "caf\xe9" ends in the middle of a sequence in the
    // same way. The rows with bus::none name no calls, and none are compared there.
    return {
        {.name = "set_in_one_request", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .calls = set_sent},
        {.name = "set_value_with_equals_and_empty", .args = {"set", "URL=a=b", "EMPTY="},
         .calls = {set_call({{"URL", "a=b"}, {"EMPTY", ""}})}},
        // The service decides on names, not the tool.
        {.name = "set_leaves_names_to_the_service", .args = {"set", ".hidden=1"}, .calls = {set_call({{".hidden", "1"}})}},
        {.name = "set_rejected", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .answer = service_answer::error(invalid_error),
         .err = "kestroval: set: refused by the parameter service: " + stand_in + "\n", .status = 1, .calls = set_sent},
        {.name = "set_too_many", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .answer = service_answer::error(too_many_error),
         .err = "kestroval: set: refused by the parameter service: " + stand_in + "\n", .status = 1, .calls = set_sent},
        {.name = "set_storage_failure", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .answer = service_answer::error(media_error),
         .err = "kestroval: set: the parameter service could not store it: " + stand_in + "\n", .status = 1, .calls = set_sent},
        // The bus's policy refused: who may write is said, not the bus's words.
        {.name = "set_access_denied", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .answer = service_answer::error(access_denied),
         .err = "kestroval: set: permission denied: only root and members of group kestroval may write (the system bus's policy "
                "refused the request)\n",
         .status = 1, .calls = set_sent},
        // The service's own refusal of a delegated writer is told as it is.
        {.name = "set_not_delegated", .args = {"set", "NET_IP=10.0.0.2", "HWID=7d4.1"},
         .answer = service_answer::error(access_denied, not_delegated),
         .err = "kestroval: set: permission denied: " + not_delegated + "\n", .status = 1,
         .calls = {set_call({{"NET_IP", "10.0.0.2"}, {"HWID", "7d4.1"}})}},
        {.name = "unset_not_delegated", .args = {"unset", "NET_IP", "HWID"}, .answer = service_answer::error(access_denied, not_delegated),
         .err = "kestroval: unset: permission denied: " + not_delegated + "\n", .status = 1,
         .calls = {seen_call{"RemoveParameters", "as", {}}}},
        {.name = "set_not_running", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value},
         .answer = service_answer::error("org.freedesktop.DBus.Error.ServiceUnknown"),
         .err = "kestroval: set: the parameter service is not running\n", .status = 1, .calls = set_sent},
        {.name = "set_other_answer", .args = {"set", "REGION=eu-north", "NOTE=" + odd_value}, .answer = service_answer::error(other_error),
         .err = "kestroval: set: unexpected answer of the parameter service: " + other_error + ": " + stand_in + "\n", .status = 1,
         .calls = set_sent},
        {.name = "set_without_bus", .args = {"set", "REGION=eu-north"}, .with = bus::none, .err = "kestroval: set: " + no_bus + "\n",
         .status = 1},
        // The bus carries UTF-8 alone: said before anything is sent.
        {.name = "set_value_not_utf8", .args = {"set", "OK=1", "LATIN=caf\xe9"},
         .err = "kestroval: LATIN: the value is not valid UTF-8, which the system bus cannot carry; nothing was sent\n", .status = 1,
         .calls = nothing},
        {.name = "set_name_not_utf8", .args = {"set", "\xc3\x28=1"},
         .err = "kestroval: \\xc3(: the name is not valid UTF-8, which the system bus cannot carry; nothing was sent\n",
         .status = 1, .calls = nothing},
        // A file's name is escaped as a subject is: a C1 control and a
        // byte of no UTF-8.
        {.name = "set_file_name_escaped", .args = {"set", "--file", "/missing\xc2\x9b|\x9b"},
         .err = "kestroval: /missing\\xc2\\x9b|\\x9b: No such file or directory\n", .status = 1, .calls = nothing},
        // What stands at a FILE that holds no records is named.
        {.name = "set_file_not_a_file", .args = {"set", "--file", "/run/libkestroval/GONE"},
         .files = {linked("GONE", "/nowhere")}, .err = "kestroval: /run/libkestroval/GONE: a dangling symbolic link\n",
         .status = 1, .calls = nothing},
        {.name = "set_file_a_folder", .args = {"set", "--file", "/run/libkestroval/FOLDER"}, .files = {directory("FOLDER")},
         .err = "kestroval: /run/libkestroval/FOLDER: a folder\n", .status = 1, .calls = nothing},
        {.name = "set_file_a_link_to_a_folder", .args = {"set", "--file", "/run/libkestroval/TO_FOLDER"},
         .files = {directory("FOLDER"), linked("TO_FOLDER", "FOLDER")},
         .err = "kestroval: /run/libkestroval/TO_FOLDER: a symbolic link to a folder\n", .status = 1, .calls = nothing},
        {.name = "set_file_a_looping_link", .args = {"set", "--file", "/run/libkestroval/LOOP"}, .files = {linked("LOOP", "LOOP")},
         .err = "kestroval: /run/libkestroval/LOOP: a symbolic link that loops\n", .status = 1, .calls = nothing},

        // A service without AddParameters (the stand-in's way) gets
        // SetParameters after it.
        {.name = "add_new", .args = {"add", "NEW=1", "OTHER=2"}, .files = sample,
         .calls = add_calls_without_add({{"NEW", "1"}, {"OTHER", "2"}})},
        // The record that stopped the request is named; nothing is sent.
        {.name = "add_existing", .args = {"add", "NEW=1", "MODEL=x"}, .files = sample,
         .err = "kestroval: MODEL: already exists\n", .status = 1, .calls = nothing},
        {.name = "add_invalid_name", .args = {"add", "NEW=1", ".hidden=1"}, .files = sample,
         .err = "kestroval: .hidden: " + not_a_name + "\n", .status = 1, .calls = nothing},
        {.name = "add_unreadable", .args = {"add", "SECRET=1"}, .files = {unreadable("SECRET")},
         .err = "kestroval: SECRET: permission denied, so it cannot be told whether it exists\n", .status = 1, .calls = nothing},
        {.name = "add_read_error", .args = {"add", "BROKEN=1"}, .files = {directory("BROKEN")},
         .err = "kestroval: BROKEN: a folder, which holds no value\n", .status = 1, .calls = nothing},
        {.name = "add_no_memory", .args = {"add", "NEW=1", "HUGE=1"}, .files = {huge("HUGE")},
         .err = "kestroval: HUGE: Cannot allocate memory\n", .status = 1, .calls = nothing},
        // HWID exists only as its file: an override alone does not count,
        // neither for add nor for finding what stopped it.
        {.name = "add_hwid_beside_its_override", .args = {"add", "HWID=1.0"}, .files = {file("HWID-fixed", "1.2")},
         .calls = add_calls_without_add({{"HWID", "1.0"}})},
        {.name = "add_existing_after_overridden_hwid", .args = {"add", "HWID=1.0", "MODEL=x"},
         .files = {file("HWID-fixed", "1.2"), file("MODEL", "Kestrel 7")}, .err = "kestroval: MODEL: already exists\n", .status = 1,
         .calls = nothing},
        {.name = "add_rejected", .args = {"add", "NEW=1"}, .answer = service_answer::error(invalid_error),
         .err = "kestroval: add: refused by the parameter service: " + stand_in + "\n", .status = 1,
         .calls = add_calls_without_add({{"NEW", "1"}})},
        {.name = "add_too_many", .args = {"add", "NEW=1"}, .answer = service_answer::error(too_many_error),
         .err = "kestroval: add: refused by the parameter service: " + stand_in + "\n", .status = 1,
         .calls = add_calls_without_add({{"NEW", "1"}})},
        {.name = "add_storage_failure", .args = {"add", "NEW=1"}, .answer = service_answer::error(media_error),
         .err = "kestroval: add: the parameter service could not store it: " + stand_in + "\n", .status = 1,
         .calls = add_calls_without_add({{"NEW", "1"}})},
        {.name = "add_without_bus", .args = {"add", "NEW=1"}, .with = bus::none, .err = "kestroval: add: " + no_bus + "\n", .status = 1},

        {.name = "clear", .args = {"clear", "--yes"}, .calls = {clear_call()}},
        {.name = "clear_storage_failure", .args = {"clear", "--yes"}, .answer = service_answer::error(media_error),
         .err = "kestroval: clear: the parameter service could not clear its storage: " + stand_in + "\n", .status = 1,
         .calls = {clear_call()}},
        {.name = "clear_access_denied", .args = {"clear", "--yes"}, .answer = service_answer::error(access_denied),
         .err = "kestroval: clear: permission denied: only root and members of group kestroval may write (the system bus's "
                "policy refused the request)\n",
         .status = 1, .calls = {clear_call()}},
        {.name = "clear_without_bus", .args = {"clear", "--yes"}, .with = bus::none, .err = "kestroval: clear: " + no_bus + "\n",
         .status = 1},
    };
}

// What wait finds at once, or at a deadline with nothing arriving; what
// arrives while it waits is in wait_test.cpp.
std::vector<invocation> wait_cases()
{
    // Differs from usage() in its subject: the faulty name stands where the command would, while
    // the hint still points to wait's own help. For ".hidden" the first line begins "kestroval:
    // .hidden: " and the second names 'kestroval wait --help'.
    auto usage_about = [](const std::string &subject, const std::string &message) {
        return "kestroval: " + subject + ": " + message + "\nTry 'kestroval wait --help' for more information.\n";
    };
    // Holds its own newline, because the lines about single names come after it. The number is
    // repeated from the command line: rows that give 0.2 expect "0.2 seconds" and spell the line
    // out themselves.
    const std::string timed_out = "kestroval: wait: timed out after 0 seconds\n";
    // At a deadline only the names still lacking are reported, in the order they were given: MODEL
    // is readable in the long row and so has no line. A file that is there but cannot be read does
    // not end the wait, so SECRET, BROKEN and PIPE are reported with their reasons. A missing
    // directory is treated as a missing parameter here, unlike in list, since it may still come.
    std::vector<invocation> cases = {
        {.name = "wait_without_name", .args = {"wait", "--timeout", "1"}, .err = usage("wait", "missing NAME"), .status = 2},
        // No file of such a name can ever come: refused before anything is
        // watched, the good names too.
        {.name = "wait_invalid_name", .args = {"wait", "MODEL", ".hidden"}, .files = sample,
         .err = usage_about(".hidden", not_a_name), .status = 2},
        {.name = "wait_name_with_slash", .args = {"wait", "a/b"}, .err = usage_about("a/b", not_a_name), .status = 2},
        {.name = "wait_timeout_without_value", .args = {"wait", "MODEL", "--timeout"},
         .err = usage("wait", "option --timeout needs a value"), .status = 2},
        {.name = "wait_already_there", .args = {"wait", "MODEL", "REGION"}, .files = sample},
        {.name = "wait_abbreviated_timeout_already_there", .args = {"wait", "--time=0", "MODEL"}, .files = sample},
        // As get reads them: HWID through its override, the key parameter
        // from the caller's own file.
        {.name = "wait_hwid_through_its_override", .args = {"wait", "--timeout", "0", "HWID"},
         .files = {file("HWID-fixed", "1.2")}},
        {.name = "wait_key_from_its_own_file", .args = {"wait", "--timeout", "0", "VURNNSKEY"},
         .files = {file("VURNNSKEY-daemon", "own")}, .as = &sandbox::daemon},
        {.name = "wait_key_not_from_the_shared_file", .args = {"wait", "--timeout", "0", "VURNNSKEY"},
         .files = {file("VURNNSKEY", "shared")}, .err = timed_out + "kestroval: VURNNSKEY: no such parameter\n", .status = 1,
         .as = &sandbox::daemon},
        // At the deadline each name is told: missing, or there but not
        // readable, and why.
        {.name = "wait_timeout_names_the_missing_and_the_unreadable",
         .args = {"wait", "--timeout", "0", "MODEL", "MISSING", "SECRET", "BROKEN", "PIPE", "A\nB"},
         .files = with(sample, {unreadable("SECRET"), directory("BROKEN"), fifo("PIPE")}),
         .err = timed_out + "kestroval: MISSING: no such parameter\n"
                "kestroval: SECRET: present, but it cannot be read: Permission denied\n"
                "kestroval: BROKEN: present, but it cannot be read: a folder, which holds no value\n"
                "kestroval: PIPE: present, but it cannot be read: a FIFO, which holds no value\n"
                "kestroval: A\\nB: no such parameter\n",
         .status = 1},
        {.name = "wait_timeout_while_watching", .args = {"wait", "--timeout", "0.2", "MISSING"}, .files = sample,
         .err = "kestroval: wait: timed out after 0.2 seconds\nkestroval: MISSING: no such parameter\n", .status = 1},
        {.name = "wait_timeout_without_directory", .args = {"wait", "--timeout", "0.2", "MODEL"},
         .err = "kestroval: wait: timed out after 0.2 seconds\nkestroval: MODEL: no such parameter\n", .status = 1,
         .no_directory = true},
    };
    // SECONDS: digits, and a fraction of at most nine digits.
    struct bad_seconds {
        // Copied as a pointer into the invocation, which outlives this function, so it must stay a
        // literal or other text of static lifetime.
        const char *name;
        // Used twice: as the argument after --timeout and, between quotes, in the expected
        // message.
        const char *text;
    };
    // Two entries sit just past a limit: "1.0000000001" has ten digits after the point where nine
    // are allowed, and "1000000001" is one above the largest number of seconds. The others are
    // forms that a lenient number parser would take, such as a sign, a space around the digits, an
    // exponent or hexadecimal.
    static constexpr bad_seconds bad_timeouts[] = {
        {"wait_timeout_empty", ""},           {"wait_timeout_negative", "-1"},     {"wait_timeout_plus", "+1"},
        {"wait_timeout_leading_space", " 1"}, {"wait_timeout_trailing_space", "1 "}, {"wait_timeout_hex", "0x10"},
        {"wait_timeout_exponent", "1e3"},     {"wait_timeout_unit", "5s"},         {"wait_timeout_no_integer", ".5"},
        {"wait_timeout_no_fraction", "1."},   {"wait_timeout_ten_digits", "1.0000000001"},
        {"wait_timeout_too_long", "1000000001"},
    };
    // MODEL is in sample, so a tool that accepted one of these texts would find it at once and end
    // with status 0, which the expected status 2 catches. The text is an argument of its own: "-1"
    // must be taken as the value of --timeout and not as an unknown option.
    for (const bad_seconds &bad : bad_timeouts)
        cases.push_back({.name = bad.name, .args = {"wait", "--timeout", bad.text, "MODEL"}, .files = sample,
                         .err = usage("wait", std::string("--timeout '") + bad.text +
                                                  "': not a number of seconds (such as 10 or 0.5, at most 1000000000)"),
                         .status = 2});
    return cases;
}

// Only command lines refused before watching begins belong here, because the table compares the
// results of a tool that has ended by itself. The row with ".staging" has a good name in front of
// the bad one, so the names must be checked before the first listing is printed.
std::vector<invocation> watch_cases()
{
    // Each case that runs watch itself is in watch_test.cpp.
    return {
        {.name = "watch_invalid_name", .args = {"watch", "MODEL", ".staging"},
         .err = "kestroval: .staging: " + not_a_name + "\nTry 'kestroval watch --help' for more information.\n", .status = 2},
        {.name = "watch_unknown_option", .args = {"watch", "-q"}, .err = usage("watch", "unknown option -q"), .status = 2},
        {.name = "watch_null_takes_no_value", .args = {"watch", "--null=1"}, .err = usage("watch", "unknown option --null=1"),
         .status = 2},
    };
}

// A group that is not named in the loop below compiles but does not run, so a new function of rows
// has to be added there.
std::vector<invocation> all_cases()
{
    std::vector<invocation> all;
    // The list holds plain functions, which become pointers of one type, so each group must take
    // no arguments and return a vector of invocations. Each group() result lives until the inner
    // loop has ended, and as nobody else sees it, its rows can be moved out.
    for (auto group : {usage_cases, option_order_cases, get_cases, list_cases, hwid_cases, write_cases, wait_cases, watch_cases})
        for (invocation &c : group())
            all.push_back(std::move(c));
    return all;
}

// ToolTest brings the set-up, the service and the runner; the second base brings GetParam, which
// gives each test its row.
class Invocation : public ToolTest, public ::testing::WithParamInterface<invocation> {};

TEST_P(Invocation, GivesItsOutputMessagesAndStatus)
{
    // A reference is enough: GoogleTest keeps the row for as long as the test runs.
    const invocation &c = GetParam();
    // Asked for only by rows that name a user, and before start, so that nothing is set up yet if
    // the test ends here.
    if (c.as != nullptr)
        REQUIRE_USER_SWITCH();
    // The fixture has a member called bus as well, but a name in front of "::" is looked up among
    // types and namespaces only, so this is the enum.
    start(c.files, c.with == bus::service);
    // After start and not before it, since start is what puts the row's files in place.
    if (c.no_directory)
        sandbox::remove_param_dir();
    // Empty in rows with bus::none, hence the test before each use. The answer has to be in place
    // before the tool runs, or its request would meet the answer set earlier.
    if (service)
        service->answer_with(c.answer);

    // The second argument is where standard output goes, and null leaves it to be captured in
    // result.out.
    run_result result = run_tool(c.args, nullptr, c.as);
    // These are EXPECT and not ASSERT, so that one run shows all that differs: a wrong status is
    // easier to understand beside the message that came with it. The strings are compared with
    // their length, so zero bytes in the output count too.
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    if (service) {
        // The whole list is compared, in order, so a repeated or an additional call fails a row
        // just as a missing one does. An empty c.calls therefore proves that the tool sent
        // nothing.
        EXPECT_EQ(write_test::seen_calls(*service), c.calls);
    }
}

// The last argument makes the test names, so one row can be run by a filter on its name. The inner
// param is the invocation, the outer one GoogleTest's wrapper with the index.
INSTANTIATE_TEST_SUITE_P(Table, Invocation, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<invocation> &param) { return std::string(param.param.name); });

using Tool = ToolTest;
// clang-format on

TEST_F(Tool, SaysWhenTheListingMayHoldMore)
{
    // The library lists 61 of these 70, in the directory's order, and says
    // nothing of the others.
    entries files;
    // Nine more than the 61 that can be listed. Each value repeats the number in its name, so that
    // a listed line can be checked without knowing which files were chosen.
    for (int i = 0; i < 70; i++)
        files.push_back(file("P" + std::to_string(i), "value " + std::to_string(i)));
    // No service is needed: list reads the directory alone.
    start(files, false);
    run_result result = run_tool({"list"});
    EXPECT_EQ(result.err, "kestroval: list: the library lists at most 61 parameters; there may be more\n");
    // A listing that may be short is told on standard error but is no failure, in contrast to the
    // names left out in the table's rows, which give 1.
    EXPECT_EQ(result.status, 0);
    // Splitting at newlines works because none of these values holds one.
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // Stops the test here if the count is wrong, and shows the whole output, since the checks
    // below would say little about a listing of the wrong size.
    ASSERT_EQ(lines.size(), 61u) << result.out;
    // Whole lines are compared byte by byte, not numbers or bare names. P10='value 10' must thus
    // come before P1='value 1', because "0" (0x30) sorts below "=" (0x3d).
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    for (const std::string &line : lines) {
        // For P12='value 12' the "=" is at index 3, so two characters are taken from index 1,
        // which gives "12".
        std::string number = line.substr(1, line.find('=') - 1);
        EXPECT_EQ(line, "P" + number + "='value " + number + "'");
    }
}

// A service that dies holding the call: the request reached it, so
// whether it was stored is not known, and that is what is said, not a
// time-out.
TEST_F(Tool, SaysWhenTheServiceWentAwayMidRequest)
{
    start({}, true);
    const std::string went_away = "the parameter service went away before it answered; ";
    struct dying_case {
        std::vector<std::string> args;
        std::string err;
    };
    // The last row ends differently: clear stores nothing, so what is uncertain is whether the
    // device was cleared.
    const dying_case cases[] = {
        {{"set", "A=1"}, "kestroval: set: " + went_away + "the request may or may not have been stored\n"},
        {{"unset", "A"}, "kestroval: unset: " + went_away + "the request may or may not have been stored\n"},
        {{"clear", "--yes"}, "kestroval: clear: " + went_away + "the device may or may not have been cleared\n"},
    };
    // Each round uses up its service, so the loop ends by making a new one for the next.
    for (const dying_case &c : cases) {
        // The service takes the call and holds it without a reply, which leaves the tool waiting
        // for as long as the service lives.
        service->answer_with(service_answer::none());
        // Unlike run_tool this returns while the tool is still running, so the test can act in the
        // middle of the request.
        running_tool tool(c.args);
        // Waits until the call has arrived, for at most 2000 * 5 ms = 10 s. Stopping the service
        // sooner would test another case, that of a service which is not running. The limit keeps
        // a tool that sends nothing from hanging the test.
        for (int i = 0; i < 2000 && service->calls().empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Also tells a wait that ran out from one that succeeded: after ten seconds without a call
        // the size is 0 and this fails with the command's name.
        EXPECT_EQ(service->calls().size(), 1u) << c.args[0];
        // Must come after the call was seen and before finish, which waits for the tool to end:
        // the tool ends because its peer goes away.
        service->stop();
        run_result result = tool.finish();
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1) << c.args[0];
        // The next round relies on a service with no calls yet. With the old call still listed,
        // the loop above would not wait at all and the count would not be 1.
        service.reset();
        // Inside the test bus is the fixture's member, which hides the enum of the same name. The
        // new service joins the bus that the first one used.
        service.emplace(*bus);
        // Ends the test if the service did not come up, since the rounds left would all fail for
        // that reason.
        ASSERT_TRUE(service->started());
    }
}

TEST_F(Tool, EveryCommandHasHelp)
{
    // The service runs so that the last check means something: it can show that no help request
    // was carried out as a command.
    start({}, true);
    for (const char *command : {"get", "list", "hwid", "set", "add", "clear", "wait", "watch"}) {
        // Help comes first, whatever follows it.
        for (const char *help : {"--help", "-h"}) {
            // MODEL=x is a complete record for set and add and a surplus argument for list and
            // hwid. The same status 0 for all of them shows that help is handled before the
            // operands are looked at.
            run_result result = run_tool({command, help, "MODEL=x"});
            // A local string that hides the function usage() within this loop.
            std::string usage = std::string("Usage: kestroval ") + command + " ";
            // Only the beginning is compared, so the rest of the help can change freely. substr
            // cuts at the end of a shorter output, which then fails the comparison and does not
            // throw.
            EXPECT_EQ(result.out.substr(0, usage.size()), usage) << command << " " << help;
            EXPECT_EQ(result.err, "") << command;
            EXPECT_EQ(result.status, 0) << command;
        }
    }
    for (const char *help : {"--help", "-h"}) {
        run_result result = run_tool({help});
        // The 27 is the length of the expected text and must be changed along with it. It ends
        // after "[O", so the words in the brackets are left open.
        EXPECT_EQ(result.out.substr(0, 27), "Usage: kestroval COMMAND [O");
        // Looks for the command at the start of a line, indented by two spaces and followed by
        // one. A command that is merely mentioned in a sentence does not count.
        for (const char *command : {"get", "list", "hwid", "set", "add", "clear", "wait", "watch"})
            EXPECT_NE(result.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    // Covers all the runs above at once, among them "set --help MODEL=x", which must not store its
    // record.
    EXPECT_TRUE(service->calls().empty());
}

TEST_F(Tool, PrintsItsVersion)
{
    // Without a service, since the version has to be printed on a machine where none is running.
    start({}, false);
    run_result result = run_tool({"--version"});
    EXPECT_EQ(result.out, "kestroval " KESTROVAL_VERSION "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(Tool, FailsWhenItsOutputCannotBeWritten)
{
    // Good files are in place, so get, list and hwid have something to print and the one thing
    // that fails is the writing.
    start(sample, false);
    // The first element spells out its type, and the bare lists after it are taken as the same
    // type. The help texts are included because they too must report a failed write.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"get", "MODEL"}, {"list", "-0"}, {"hwid"}, {"--help"}, {"get", "--help"}}) {
        // Writing to /dev/full fails with "no space left on device". Output this short may sit in
        // a buffer until the end of the program, so a tool that checked only its single print
        // calls could miss the failure.
        run_result result = run_tool(args, "/dev/full");
        EXPECT_EQ(result.err, "kestroval: standard output: No space left on device\n") << args[0];
        // Status 1 is what a script relies on here: with 0 it would go on with an empty value as
        // if the parameter had been read.
        EXPECT_EQ(result.status, 1) << args[0];
    }
}

} // namespace
