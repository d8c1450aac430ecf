// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval: the device's parameters from a shell. The tool's own options,
// and the dispatch to a command.
#include <cstring>

#include "options.h"
#include "output.h"
#include "tool.h"

namespace tool {
namespace {

// The null entry ends the table for both dispatch and print_tool_help, and the help lists the
// commands in this order.
const command *const commands[] = {&get_command,   &list_command,  &hwid_command,     &set_command,
                                   &add_command,   &unset_command, &clear_command,    &wait_command,
                                   &watch_command, &describe_command, nullptr};

int dispatch(int argc, char **argv)
{
    bool help = false, version = false;
    const option options[] = {{'h', "help", &help}, {0, "version", &version}, {0, nullptr, nullptr}};
    int first;
    // first is set only when keep_going comes back. The parse ends at the command's name, so
    // options after it are left for the command.
    if (int stop = parse_tool_options(options, argc, argv, &first); stop != keep_going)
        return stop;
    // Help comes first, whatever follows it.
    if (help) {
        print_tool_help(commands);
        return exit_ok;
    }
    if (version) {
        if (first < argc)
            return usage_error(nullptr, "unexpected argument '%s'", argv[first]);
        put(program);
        put(" " KESTROVAL_VERSION "\n");
        return exit_ok;
    }
    if (first == argc)
        return usage_error(nullptr, "missing command");
    // A command gets argv from its own name on: for "kestroval get -n HWID", argc 4 and first 1
    // give run an argc of 3 with "get" as argv[0].
    for (const command *const *c = commands; *c != nullptr; c++)
        if (std::strcmp((*c)->name, argv[first]) == 0)
            return (*c)->run(**c, argc - first, argv + first);
    return usage_error(nullptr, "%s: unknown command", argv[first]);
}

} // namespace
} // namespace tool

int main(int argc, char **argv)
{
    // finish() must come after the command's last output: a failed flush turns even exit_ok into
    // exit_failed.
    return tool::finish(tool::dispatch(argc, argv));
}
