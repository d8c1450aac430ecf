// SPDX-License-Identifier: LGPL-2.1-or-later
// The command line of one command: its options, then its operands.
#pragma once

#include "tool.h"

namespace tool {

// parse_options found no reason to stop: the command goes on.
inline constexpr int keep_going = -1;

// Reads the options in argv[1...] (argv[0] is the command's name) as
// `options` defines them, ended by an option without a long name, the way
// getopt_long reads them: options and operands in any order, "--" ending
// the options (so a NAME beginning with "-" is given after it), clusters
// of short options ("-n0") and any unambiguous abbreviation of a long one.
// Every command also takes -h and --help.
//
// Returns keep_going with *first_operand set to the index of the first
// operand (the operands are moved behind the options, in their order), or
// the exit status when the command must stop: exit_ok after printing the
// command's help, exit_usage after reporting a bad option.
int parse_options(const command &cmd, const option *options, int argc, char **argv, int *first_operand);

// What parse_ordered_options hands on: each operand (o null) and each
// argument of an option that takes one (o that option), in the order given.
struct ordered_arguments {
    void (*take)(void *context, const option *o, const char *argument);
    void *context;
};

// As parse_options, for a command whose operands and option arguments
// count in their order (set --file): nothing is moved, everything goes to
// ordered.take. Returns keep_going once all is taken, or the exit status
// (the help printed, or a bad option).
int parse_ordered_options(const command &cmd, const option *options, int argc, char **argv,
                          const ordered_arguments &ordered);

// The same for the tool's own options, before the command: the first
// operand, the command's name, ends them.
int parse_tool_options(const option *options, int argc, char **argv, int *first_operand);

// Reports a usage error of `cmd` ("kestroval: get: missing NAME"), or of
// the tool's own command line when `cmd` is null, with the hint to the
// matching help, and returns exit_usage.
int usage_error(const command *cmd, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same about one operand of `cmd`, named as messages name a parameter
// ("kestroval: .x: not a valid parameter name ..."), with the hint to its help.
int usage_error_about(const command &cmd, const char *subject, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The tool's own help, for --help without a command.
void print_tool_help(const command *const *commands);

} // namespace tool
