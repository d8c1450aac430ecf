// SPDX-License-Identifier: LGPL-2.1-or-later
// What every part of the kestroval tool shares: its name, its exit
// statuses and the shape of a command.
#pragma once

namespace tool {

inline constexpr char program[] = "kestroval";

// The same for every command, and documented in kestroval(1).
enum exit_status : int {
    exit_ok = 0,
    exit_failed = 1, // a parameter missing, or an operation refused or failed
    exit_usage = 2,  // the command line is wrong; nothing was done
};

// An option of a command: `-c`, `--name`, or both. Seeing it sets *flag;
// an option that takes a value ("--timeout 5", "--timeout=5") also points
// *value at it, the last one given, and hands each one on, in order with
// the operands, to a command parsed with parse_ordered_options.
struct option {
    char short_name; // 0 for a long option alone
    const char *long_name;
    bool *flag;
    const char **value = nullptr; // null for an option without a value
};

// A command: its name, what --help prints for it, and the options it takes
// (ended by an option without a long name).
struct command {
    const char *name;
    const char *usage;   // "get [OPTION]... NAME...", for the command's --help
    const char *brief;   // "get NAME...", for the tool's --help
    const char *summary; // one line beside it
    const char *help;    // the rest of the command's --help
    int (*run)(const command &self, int argc, char **argv);
};

// The commands, defined beside what they do.
extern const command get_command;
extern const command list_command;
extern const command hwid_command;
extern const command set_command;
extern const command add_command;
extern const command unset_command;
extern const command clear_command;
extern const command wait_command;
extern const command watch_command;
extern const command describe_command;

} // namespace tool
