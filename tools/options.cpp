#include "options.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "messages.h"

namespace tool {
namespace {

bool help_wanted = false;

const option help_option[] = {{'h', "help", &help_wanted}, {0, nullptr, nullptr}};

// The option of the command, or the help option every command has, that
// `matches`.
template <typename Match>
const option *find(const option *options, Match matches)
{
    for (const option *table : {options, help_option})
        for (const option *o = table; o->long_name != nullptr; o++)
            if (matches(*o))
                return o;
    return nullptr;
}

// Sets the flags of one argument that begins with "-": "--name", or a
// cluster of short options ("-n0"). False after reporting an unknown one.
bool take_option(const command &cmd, const option *options, const char *arg)
{
    if (arg[1] == '-') {
        const option *o = find(options, [&](const option &x) { return std::strcmp(x.long_name, arg + 2) == 0; });
        if (o == nullptr) {
            usage_error(&cmd, "unknown option %s", arg);
            return false;
        }
        *o->flag = true;
        return true;
    }
    for (const char *p = arg + 1; *p != '\0'; p++) {
        const option *o = find(options, [&](const option &x) { return x.short_name == *p; });
        if (o == nullptr) {
            usage_error(&cmd, "unknown option -%c", *p);
            return false;
        }
        *o->flag = true;
    }
    return true;
}

} // namespace

int parse_options(const command &cmd, const option *options, int argc, char **argv, int *first_operand)
{
    int i = 1;
    for (; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        // A lone "-" is an operand, as everywhere.
        if (arg[0] != '-' || arg[1] == '\0')
            break;
        if (!take_option(cmd, options, arg))
            return exit_usage;
    }
    if (help_wanted) {
        std::printf("Usage: %s %s\n%s", program, cmd.usage, cmd.help);
        return exit_ok;
    }
    *first_operand = i;
    return keep_going;
}

int usage_error(const command *cmd, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(cmd != nullptr ? cmd->name : nullptr, format, args);
    va_end(args);
    std::fprintf(stderr, "Try '%s%s%s --help' for more information.\n", program, cmd != nullptr ? " " : "",
                 cmd != nullptr ? cmd->name : "");
    return exit_usage;
}

void print_tool_help(const command *const *commands)
{
    std::printf("Usage: %s COMMAND [OPTION]... [ARGUMENT]...\n"
                "Read and write the device's parameters.\n\nCommands:\n",
                program);
    for (const command *const *c = commands; *c != nullptr; c++)
        std::printf("  %-20s%s\n", (*c)->brief, (*c)->summary);
    std::printf("\nOptions:\n"
                "  -h, --help      print this help; '%s COMMAND --help' prints a command's\n"
                "      --version   print the version\n"
                "\nExit status: 0 success; 1 a parameter missing, or an operation refused or\n"
                "failed; 2 a usage error. See kestroval(1).\n",
                program);
}

} // namespace tool
