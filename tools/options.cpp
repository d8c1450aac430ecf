// SPDX-License-Identifier: LGPL-2.1-or-later
#include "options.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <getopt.h>

#include "messages.h"

namespace tool {
namespace {

// Room for the options of any command and the help option every command
// has.
constexpr std::size_t most_options = 8;

// getopt_long's value for the long option at index i: beyond every byte,
// so it is never taken for a short option's character.
constexpr int long_value_base = 256;

// The options of one parse in the form getopt_long takes them.
class option_table {
public:
    // Adds `options`, ended by an option without a long name.
    void add(const option *options)
    {
        for (const option *o = options; o->long_name != nullptr && count_ < most_options; o++) {
            int takes = o->value != nullptr ? required_argument : no_argument;
            longs_[count_] = {o->long_name, takes, nullptr, long_value_base + static_cast<int>(count_)};
            if (o->short_name != 0) {
                shorts_[short_count_++] = o->short_name;
                if (o->value != nullptr)
                    shorts_[short_count_++] = ':';
            }
            options_[count_++] = o;
        }
    }

    // Sets the flags (and values) of the options in argv[1...]. With
    // `in_order` the first operand ends the options; otherwise options and
    // operands may come in any order, and getopt_long moves the operands
    // behind the options. Either way "--" ends them. Returns the index of
    // the first operand, or -1 after writing the offending option to `bad`
    // ("-q", "--frob=1", or one given without its value: then
    // missing_value() is true) and, when it abbreviates several, their names
    // to `candidates`.
    //
    // With `ordered` set, the operands and the values of options go to
    // ordered->take one by one, in the order given ("--" still ends the
    // options), and the return is argc.
    int parse(int argc, char **argv, bool in_order, char (&bad)[64], char (&candidates)[128],
              const ordered_arguments *ordered = nullptr)
    {
        char optstring[2 * most_options + 3] = {};
        std::size_t at = 0;
        if (in_order)
            optstring[at++] = '+';
        else if (ordered != nullptr)
            optstring[at++] = '-';
        // A missing value comes back as ':', told apart from an unknown
        // option.
        optstring[at++] = ':';
        std::memcpy(optstring + at, shorts_.data(), short_count_);
        // The tool writes its own messages, and a parse starts afresh:
        // optind 0 also resets the state getopt_long keeps between calls.
        opterr = 0;
        optind = 0;
        for (;;) {
            int c = getopt_long(argc, argv, optstring, longs_.data(), nullptr);
            if (c == -1)
                break;
            if (c == ':') {
                missing(argv[optind - 1], bad);
                candidates[0] = '\0';
                return -1;
            }
            if (c == 1 && ordered != nullptr) {
                ordered->take(ordered->context, nullptr, optarg);
                continue;
            }
            if (const option *o = find(c)) {
                *o->flag = true;
                if (o->value != nullptr) {
                    *o->value = optarg;
                    if (ordered != nullptr)
                        ordered->take(ordered->context, o, optarg);
                }
                continue;
            }
            describe(argv[optind - 1], bad, candidates);
            return -1;
        }
        if (ordered == nullptr)
            return optind;
        // What follows "--".
        for (int i = optind; i < argc; i++)
            ordered->take(ordered->context, nullptr, argv[i]);
        return argc;
    }

private:
    const option *find(int c) const
    {
        if (c >= long_value_base)
            return options_[static_cast<std::size_t>(c - long_value_base)];
        if (c == '?')
            return nullptr;
        for (std::size_t i = 0; i < count_; i++)
            if (options_[i]->short_name == c)
                return options_[i];
        return nullptr;
    }

    // What getopt_long refused: an unknown short option (optopt), a long
    // option given a value (optopt is its value), an unknown long option or
    // an abbreviation of several (optopt 0; `arg` is the whole argument).
    // An option that takes a value, given none: named in full even when it
    // was abbreviated.
    void missing(const char *arg, char (&bad)[64])
    {
        missing_value_ = true;
        if (optopt >= long_value_base)
            std::snprintf(bad, sizeof bad, "--%s", longs_[static_cast<std::size_t>(optopt - long_value_base)].name);
        else if (optopt != 0)
            std::snprintf(bad, sizeof bad, "-%c", optopt);
        else
            std::snprintf(bad, sizeof bad, "%s", arg);
    }

    void describe(const char *arg, char (&bad)[64], char (&candidates)[128])
    {
        candidates[0] = '\0';
        missing_value_ = false;
        if (optopt != 0 && optopt < long_value_base) {
            std::snprintf(bad, sizeof bad, "-%c", optopt);
            return;
        }
        std::snprintf(bad, sizeof bad, "%s", arg);
        if (optopt != 0)
            return;
        std::string_view name(arg + 2);
        name = name.substr(0, name.find('='));
        if (name.empty())
            return;
        std::size_t used = 0;
        int matches = 0;
        for (std::size_t i = 0; i < count_; i++) {
            if (std::string_view(longs_[i].name).substr(0, name.size()) != name)
                continue;
            int n = std::snprintf(candidates + used, sizeof candidates - used, "%s--%s", matches > 0 ? ", " : "",
                                  longs_[i].name);
            if (n > 0 && used + static_cast<std::size_t>(n) < sizeof candidates)
                used += static_cast<std::size_t>(n);
            matches++;
        }
        if (matches < 2)
            candidates[0] = '\0';
    }

    std::array<struct ::option, most_options + 1> longs_{}; // ended by a zero record
    std::array<char, 2 * most_options> shorts_{}; // each with ':' after it when it takes a value
    std::array<const option *, most_options> options_{};
    std::size_t count_ = 0;
    std::size_t short_count_ = 0;

public:
    // Whether the last refused option was one that takes a value and was
    // given none.
    bool missing_value() const { return missing_value_; }

private:
    bool missing_value_ = false;
};

} // namespace

namespace {

// The options of cmd and its help; keep_going, or the exit status.
int parse_command_line(const command &cmd, const option *options, int argc, char **argv, int *first_operand,
                       const ordered_arguments *ordered)
{
    bool help_wanted = false;
    const option help_option[] = {{'h', "help", &help_wanted}, {0, nullptr, nullptr}};
    option_table table;
    table.add(options);
    table.add(help_option);
    char bad[64], candidates[128];
    int first = table.parse(argc, argv, false, bad, candidates, ordered);
    if (first < 0) {
        if (candidates[0] != '\0')
            return usage_error(&cmd, "ambiguous option %s (%s)", bad, candidates);
        if (table.missing_value())
            return usage_error(&cmd, "option %s needs a value", bad);
        return usage_error(&cmd, "unknown option %s", bad);
    }
    if (help_wanted) {
        std::printf("Usage: %s %s\n%s", program, cmd.usage, cmd.help);
        return exit_ok;
    }
    *first_operand = first;
    return keep_going;
}

} // namespace

int parse_options(const command &cmd, const option *options, int argc, char **argv, int *first_operand)
{
    return parse_command_line(cmd, options, argc, argv, first_operand, nullptr);
}

int parse_ordered_options(const command &cmd, const option *options, int argc, char **argv,
                          const ordered_arguments &ordered)
{
    int first;
    return parse_command_line(cmd, options, argc, argv, &first, &ordered);
}

int parse_tool_options(const option *options, int argc, char **argv, int *first_operand)
{
    option_table table;
    table.add(options);
    char bad[64], candidates[128];
    int first = table.parse(argc, argv, true, bad, candidates);
    if (first < 0) {
        if (candidates[0] != '\0')
            return usage_error(nullptr, "%s: ambiguous option (%s)", bad, candidates);
        return usage_error(nullptr, "%s: unknown option", bad);
    }
    *first_operand = first;
    return keep_going;
}

namespace {

int hint_help(const command *cmd)
{
    std::fprintf(stderr, "Try '%s%s%s --help' for more information.\n", program, cmd != nullptr ? " " : "",
                 cmd != nullptr ? cmd->name : "");
    return exit_usage;
}

} // namespace

int usage_error(const command *cmd, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(cmd != nullptr ? cmd->name : nullptr, format, args);
    va_end(args);
    return hint_help(cmd);
}

int usage_error_about(const command &cmd, const char *subject, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreport(subject, format, args);
    va_end(args);
    return hint_help(&cmd);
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
