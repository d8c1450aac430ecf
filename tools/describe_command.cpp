// SPDX-License-Identifier: LGPL-2.1-or-later
// describe: what the declarations files say of a name, read from the files
// themselves with the rule the service reads them by. It needs no bus, and
// the service need not run.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "messages.h"
#include "name_operands.h"
#include "options.h"
#include "output.h"
#include "shared/declaration_files.h"
#include "shared/conf_refusal_text.h"
#include "tool.h"

namespace tool {
namespace {

using kestroval::declaration;
using kestroval::declaration_table;

// What the readers of the files were told: whether anything was said, for
// a failure that went untold.
struct telling {
    bool told = false;
};

void tell(void *context, const kestroval::conf_refusal &refusal) noexcept
{
    static_cast<telling *>(context)->told = true;
    char words[8192];
    kestroval::conf_refusal_words(kestroval::declarations_kind, refusal, kestroval::escape_form::message, words,
                                  sizeof words);
    report(kestroval::conf_refusal_follows_path(refusal) ? refusal.path : nullptr, "%s", words);
}

void refuse(void *context, const kestroval::declaration_refusal &refusal) noexcept
{
    static_cast<telling *>(context)->told = true;
    char subject[320];
    std::snprintf(subject, sizeof subject, "%s, line %zu", refusal.path, refusal.line);
    if (refusal.field.empty())
        report(subject, "%s", refusal.reason);
    else
        report(subject, "\"%.*s\": %s", static_cast<int>(refusal.field.size()), refusal.field.data(), refusal.reason);
}

// One field of a line and the tab after it: the text escaped as messages
// escape it, so that no byte of it breaks the line or the fields.
void put_field(std::string_view text)
{
    write_escaped(stdout, text);
    put('\t');
}

// The access words of a declaration, with the groups as given: space
// separated, in the order the manual page lists them.
void put_access(const declaration &d, std::string_view writers, std::string_view readers)
{
    char words[64] = "";
    std::snprintf(words, sizeof words, "%s%s%s", d.write_once ? " write-once" : "", d.read_only ? " read-only" : "",
                  d.keep ? " keep" : "");
    bool any = words[0] != '\0';
    if (any)
        put(words + 1);
    if (!writers.empty()) {
        put(any ? " writers=" : "writers=");
        write_escaped(stdout, writers);
        any = true;
    }
    if (!readers.empty()) {
        put(any ? " readers=" : "readers=");
        write_escaped(stdout, readers);
        any = true;
    }
    if (!any)
        put('-');
    put('\t');
}

// PATTERN TYPE ACCESS FILE LINE: what is said of one name, or of the
// declaration itself.
void put_declaration(const kestroval::declarations &in_force, const declaration_table::entry &e,
                     std::string_view writers, std::string_view readers)
{
    const declaration &d = e.decl;
    write_escaped(stdout, d.pattern);
    put(d.prefix ? "*\t" : "\t");
    put_field(d.type_text);
    put_access(d, writers, readers);
    write_escaped(stdout, in_force.path_of(e));
    char line[24];
    std::snprintf(line, sizeof line, "\t%zu\n", in_force.line_of(e));
    put(line);
}

int run_describe(const command &self, int argc, char **argv)
{
    const option options[] = {{0, nullptr, nullptr}};
    int first;
    if (int stop = parse_options(self, options, argc, argv, &first); stop != keep_going)
        return stop;
    if (int stop = check_names(self, argc - first, argv + first); stop != keep_going)
        return stop;

    kestroval::declarations in_force;
    telling told;
    int r = kestroval::read_declarations("", true, tell, refuse, &told, in_force);
    if (r == -E2BIG) {
        report(self.name, "more than %zu declarations, the most that are read", kestroval::max_declarations);
        return exit_failed;
    }
    if (r < 0) {
        if (!told.told)
            report(self.name, "%s", std::strerror(-r));
        return exit_failed;
    }

    if (first == argc) {
        for (const declaration_table::entry &e : in_force.table)
            put_declaration(in_force, e, e.decl.writers, e.decl.readers);
        return exit_ok;
    }
    for (int i = first; i < argc; i++) {
        std::string_view name = argv[i];
        put_field(name);
        const declaration_table::entry *e = in_force.table.find(name);
        if (e == nullptr) {
            put("-\ttext\tundeclared\t-\t-\n");
            continue;
        }
        // What the exclusions leave of the groups for this name.
        put_declaration(in_force, *e, in_force.table.writers_for(name), in_force.table.readers_for(name));
    }
    return exit_ok;
}

} // namespace

// clang-format off
const command describe_command = {
    "describe", "describe [NAME]...", "describe [NAME]...", "print what the declarations say of each NAME",
    "Print what the declarations files (/usr/lib/kestroval/schema.d and\n"
    "/etc/kestroval/schema.d) say of each NAME, one line each, fields separated\n"
    "by a tab:\n"
    "\n"
    "  NAME  PATTERN  TYPE  ACCESS  FILE  LINE\n"
    "\n"
    "PATTERN is the declaration that covers NAME (a prefix ends in \"*\"), ACCESS\n"
    "its access words as they hold for NAME, separated by spaces (\"-\" for\n"
    "none), FILE and LINE where it is written. A NAME that no declaration covers\n"
    "is printed as \"NAME - text undeclared - -\". Without NAME, each declaration\n"
    "in force is printed, without the NAME field. Names are escaped as messages\n"
    "escape them. The files are read as the parameter service reads them; the\n"
    "service need not run.\n"
    "\n"
    "  -h, --help   print this help\n",
    run_describe};
// clang-format on

} // namespace tool
