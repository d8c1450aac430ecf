// SPDX-License-Identifier: LGPL-2.1-or-later
// The reading commands: get, list, hwid. They read through the library's
// public interface, but for list --all, which reads every file of the
// run-time directory as it is, with the library's read/param_file.h.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kestroval.h>

#include "messages.h"
#include "options.h"
#include "output.h"
#include "owned_blocks.h"
#include "quote.h"
#include "read/param_file.h"
#include "shared/device.h"
#include "shared/dir_entries.h"
#include "shared/growing_array.h"
#include "shared/malloc_ptr.h"
#include "shared/param_name.h"
#include "shared/unique_fd.h"
#include "tool.h"

namespace tool {
namespace {

int no_operands(const command &self, int argc, char **argv, int first)
{
    if (first < argc)
        return usage_error(&self, "unexpected argument '%s'", argv[first]);
    return keep_going;
}

int run_get(const command &self, int argc, char **argv)
{
    bool raw = false, null = false, ignore_overrides = false;
    const option options[] = {{'n', "raw", &raw},
                              {'0', "null", &null},
                              {0, "ignore-overrides", &ignore_overrides},
                              {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (first == argc)
        return usage_error(&self, "missing NAME");
    if (raw && null)
        return usage_error(&self, "--raw and --null exclude each other");
    if (raw && argc - first > 1)
        return usage_error(&self, "--raw prints one value exactly: give one NAME");
    if (ignore_overrides)
        kestroval_ignore_overrides(1);

    int status = exit_ok;
    for (int i = first; i < argc; i++) {
        char *value = kestroval_get_single(argv[i]);
        if (value == nullptr) {
            int error = errno;
            read_words words;
            report(argv[i], "%s", explain_read(operation::read, argv[i], error, words));
            status = exit_failed;
            continue;
        }
        put(value);
        if (!raw)
            put(null ? '\0' : '\n');
        std::free(value);
    }
    return status;
}

// Why the chosen form of list cannot hold a record, or null when it can.
const char *unlistable(const char *name, bool null)
{
    if (null)
        return std::strchr(name, '=') != nullptr ? "a name holding \"=\" cannot be listed as NAME=VALUE; left out"
                                                 : nullptr;
    return is_shell_variable_name(name) ? nullptr : "not a shell variable name; left out (list --null shows it)";
}

// One record as list prints it. False, after saying why, when the form
// cannot hold the record.
bool put_record(const kestroval_param &record, bool null)
{
    if (const char *why = unlistable(record.name, null)) {
        report(record.name, "%s", why);
        return false;
    }
    put(record.name);
    put('=');
    if (null) {
        put(record.value);
        put('\0');
    } else {
        put_shell_quoted(record.value);
        put('\n');
    }
    return true;
}

// The record after `last` in byte order of the names, or null. The table
// is small and belongs to the library, so it is searched, not sorted.
const kestroval_param *next_record(const kestroval_param *table, const char *last)
{
    const kestroval_param *next = nullptr;
    for (const kestroval_param *p = table; p->name != nullptr; p++)
        if ((last == nullptr || std::strcmp(p->name, last) > 0) &&
            (next == nullptr || std::strcmp(p->name, next->name) < 0))
            next = p;
    return next;
}

// Says, when the listing failed because the run-time directory is not
// there, that the service publishes it: before its first start, or after
// /run was emptied, there is nothing to read yet. True when it said so.
bool report_missing_run_dir(const command &self)
{
    struct stat st;
    if (::stat(kestroval::run_dir, &st) == 0 || errno != ENOENT)
        return false;
    report(self.name, "%s is missing: the parameter service (kestrovald) makes it and publishes the parameters there",
           kestroval::run_dir);
    return true;
}

// Why the listing failed, on standard error. ENOENT is seldom a file that
// vanished meanwhile: a user with a key file of its own reads VURNNSKEY
// from that file, so the listing fails while that file is missing and the
// shared VURNNSKEY is there. The shared file is looked at directly only to
// tell the two apart.
void report_list_failure(const command &self, int error)
{
    if (error == ENOENT && ::access(KESTROVAL_RUN_DIR "/" KESTROVAL_KEY_PARAM, F_OK) == 0) {
        char *key = kestroval_get_single(kestroval::key_param);
        bool own_file_missing = key == nullptr && errno == ENOENT;
        std::free(key);
        if (own_file_missing) {
            const struct passwd *user = ::getpwuid(::geteuid());
            if (user != nullptr)
                report(self.name, "the key file of user %s, %s%s, is missing (VURNNSKEY is read from it)",
                       user->pw_name, kestroval::key_file_prefix, user->pw_name);
            else
                report(self.name, "the calling user's own key file is missing (VURNNSKEY is read from it)");
            return;
        }
    }
    if (error == EIO && report_missing_run_dir(self))
        return;
    report(self.name, "%s", explain(operation::list, error));
}

// Every parameter file of the run-time directory the caller may read, key
// files and overrides included, each as its file holds it, however many:
// what list --all prints. Owns its names and values.
class every_file {
public:
    every_file() = default;
    every_file(const every_file &) = delete;
    every_file &operator=(const every_file &) = delete;

    // Reads the directory. exit_ok, or exit_failed after reporting what
    // could not be read (the rest is still read).
    int read(const command &self)
    {
        kestroval::unique_fd dir(::open(kestroval::run_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int status = exit_ok;
        bool out_of_memory = false;
        // A failed read must not pass for the end: the listing is a
        // backup's whole content.
        int r = !dir ? -errno : kestroval::for_each_entry(dir.get(), [&](const struct dirent &entry) {
            // The service's staging folder and whatever else is no
            // parameter's name.
            if (out_of_memory || !kestroval::param_name_is_valid(entry.d_name) ||
                (entry.d_type != DT_REG && entry.d_type != DT_UNKNOWN))
                return 0;
            kestroval::malloc_ptr<char> value(kestroval::param_file_read_as_is(entry.d_name));
            if (!value) {
                // Not the caller's to read, gone meanwhile, or not a file.
                if (errno == EACCES || errno == ENOENT || (errno == EIO && entry.d_type == DT_UNKNOWN))
                    return 0;
                int error = errno;
                read_words words;
                report(entry.d_name, "%s", explain_read(operation::read, entry.d_name, error, words));
                status = exit_failed;
                return 0;
            }
            out_of_memory = push(entry.d_name, value) < 0;
            return 0;
        });
        if (out_of_memory) {
            report(self.name, "%s", std::strerror(ENOMEM));
            return exit_failed;
        }
        if (r < 0) {
            if (!report_missing_run_dir(self))
                report(self.name, "%s", explain(operation::list, EIO));
            return exit_failed;
        }
        return status;
    }

    // Ended by a record whose name is null (null while nothing was read).
    const kestroval_param *table() const { return records_.data(); }

private:
    // 0, or -ENOMEM.
    int push(const char *name, kestroval::malloc_ptr<char> &value)
    {
        kestroval::malloc_ptr<char> copy(::strdup(name));
        if (!copy)
            return -ENOMEM;
        const kestroval_param record{copy.get(), value.get()};
        if (int r = texts_.take(copy); r < 0)
            return r;
        if (int r = texts_.take(value); r < 0)
            return r;
        return records_.push(record, {nullptr, nullptr});
    }

    kestroval::growing_array<kestroval_param> records_;
    // What the records point to.
    owned_blocks texts_;
};

int run_list(const command &self, int argc, char **argv)
{
    // The listing never applies the override, so --ignore-overrides, taken
    // by every read, changes nothing here.
    bool null = false, ignore_overrides = false, all = false;
    const option options[] = {{'0', "null", &null},
                              {'a', "all", &all},
                              {0, "ignore-overrides", &ignore_overrides},
                              {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (int stop = no_operands(self, argc, argv, first); stop != keep_going)
        return stop;

    if (all) {
        every_file files;
        int status = files.read(self);
        if (files.table() != nullptr)
            for (const kestroval_param *p = next_record(files.table(), nullptr); p != nullptr;
                 p = next_record(files.table(), p->name))
                if (!put_record(*p, null))
                    status = exit_failed;
        return status;
    }

    const kestroval_param *table = kestroval_get_all();
    if (table == nullptr) {
        report_list_failure(self, errno);
        return exit_failed;
    }
    int status = exit_ok;
    std::size_t count = 0;
    for (const kestroval_param *p = next_record(table, nullptr); p != nullptr; p = next_record(table, p->name)) {
        count++;
        if (!put_record(*p, null))
            status = exit_failed;
    }
    // kestroval_get_all says nothing when the directory holds more.
    if (count >= kestroval::listing_capacity)
        report(self.name, "the library lists at most %zu parameters; there may be more", kestroval::listing_capacity);
    return status;
}

int run_hwid(const command &self, int argc, char **argv)
{
    bool hex = false, ignore_overrides = false;
    const option options[] = {
        {'x', "hex", &hex}, {0, "ignore-overrides", &ignore_overrides}, {0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (int stop = no_operands(self, argc, argv, first); stop != keep_going)
        return stop;
    if (ignore_overrides)
        kestroval_ignore_overrides(1);

    // The library leaves errno alone for a value it cannot decode, so only
    // a failed read sets it.
    errno = 0;
    std::uint32_t id = kestroval_get_hwid();
    if (id == 0) {
        if (errno != 0) {
            int error = errno;
            read_words words;
            report("HWID", "no hardware identifier: %s", explain_read(operation::read, "HWID", error, words));
        }
        else
            report("HWID", "no hardware identifier: the value is not of the form MAJOR or MAJOR.MINOR "
                           "(hexadecimal), or it is 0");
        return exit_failed;
    }
    char text[16];
    std::snprintf(text, sizeof text, hex ? "0x%06" PRIx32 "\n" : "%" PRIu32 "\n", id);
    put(text);
    return exit_ok;
}

} // namespace

// clang-format off
const command get_command = {
    "get", "get [OPTION]... NAME...", "get NAME...", "print the value of each NAME",
    "Print the value of each NAME, read afresh, each followed by a newline: a\n"
    "script's $(kestroval get NAME) is the value (less trailing newlines, as\n"
    "always with $(...)). A NAME that cannot be read is reported on standard\n"
    "error; the others are still printed, and the exit status is 1.\n"
    "\n"
    "  -n, --raw               print the one value as the library gives it, adding\n"
    "                          nothing (a value ends at its first NUL byte)\n"
    "  -0, --null              end each value with a NUL byte, not a newline\n"
    "      --ignore-overrides  read HWID itself, even where HWID-fixed overrides it\n"
    "  -h, --help              print this help\n",
    run_get};

const command list_command = {
    "list", "list [OPTION]...", "list", "print every parameter as NAME='VALUE'",
    "Print every parameter, one NAME='VALUE' line each in byte order of the\n"
    "names, quoted for a POSIX shell: eval \"$(kestroval list)\" sets each NAME\n"
    "to its value exactly, whatever bytes it holds. HWID is shown as its own\n"
    "file holds it (get HWID shows an override). A parameter whose name the\n"
    "shell cannot assign is left out, with a message and exit status 1.\n"
    "\n"
    "  -0, --null              print NAME=VALUE records ended by NUL bytes, unquoted\n"
    "  -a, --all               every parameter file the caller may read, key files\n"
    "                          and overrides included, each as its file holds it,\n"
    "                          however many: with --null, what set --null --file\n"
    "                          reads back\n"
    "      --ignore-overrides  taken as by get and hwid; the listing never applies\n"
    "                          the override\n"
    "  -h, --help              print this help\n",
    run_list};

const command hwid_command = {
    "hwid", "hwid [OPTION]...", "hwid", "print the hardware identifier as a number",
    "Print the hardware identifier, HWID of the form MAJOR.MINOR in hexadecimal,\n"
    "as the decimal number (MAJOR << 8) | MINOR, which [ ] and $(( )) both\n"
    "take. Without one (HWID missing, unreadable, malformed or 0) it says why\n"
    "on standard error and the exit status is 1.\n"
    "\n"
    "  -x, --hex               print the number as 0x and six hexadecimal digits\n"
    "      --ignore-overrides  read HWID itself, even where HWID-fixed overrides it\n"
    "  -h, --help              print this help\n",
    run_hwid};
// clang-format on

} // namespace tool
