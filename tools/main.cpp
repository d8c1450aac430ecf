// kestroval: the device's parameters from a shell. The tool's own options,
// and the dispatch to a command.
#include <cstring>

#include "options.h"
#include "output.h"
#include "tool.h"

namespace tool {
namespace {

const command *const commands[] = {&get_command,  &list_command, &hwid_command, &set_command,
                                   &add_command,  &clear_command, nullptr};

int dispatch(int argc, char **argv)
{
    if (argc < 2)
        return usage_error(nullptr, "missing command");
    const char *arg = argv[1];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        print_tool_help(commands);
        return exit_ok;
    }
    if (std::strcmp(arg, "--version") == 0) {
        put(program);
        put(" " KESTROVAL_VERSION "\n");
        return exit_ok;
    }
    if (arg[0] == '-')
        return usage_error(nullptr, "%s: unknown option", arg);
    for (const command *const *c = commands; *c != nullptr; c++)
        if (std::strcmp((*c)->name, arg) == 0)
            return (*c)->run(**c, argc - 1, argv + 1);
    return usage_error(nullptr, "%s: unknown command", arg);
}

} // namespace
} // namespace tool

int main(int argc, char **argv)
{
    return tool::finish(tool::dispatch(argc, argv));
}
