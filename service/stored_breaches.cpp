// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stored_breaches.h"

#include "conf_report.h"
#include "declared.h"
#include "log.h"
#include "shared/param_name.h"

namespace kestrovald {

// Looks up each stored parameter's declaration and has type_refusal judge the value against it,
// logging only when a rule comes back; both arguments are only read.
void log_stored_breaches(const service_schema &schema, const param_set &stored) noexcept
{
    for (const param &p : stored) {
        const auto *e = schema.find(p.name.view());
        if (e == nullptr)
            continue;
        // Declared outside the call because rule may point into it until the line is logged.
        char buffer[256];
        const char *rule = type_refusal(e->decl, p.value.c_str(), buffer, sizeof buffer);
        if (rule == nullptr)
            continue;
        // Escaping can lengthen a name, hence four bytes for each of its own.
        char name[4 * kestroval::max_name_length + 8];
        log_escape(p.name.view(), name, sizeof name);
        log_line(SD_WARNING, "\"%s\" breaks its declaration: %s, as declared in %s, line %zu; kept as stored", name,
                 rule, shown(schema.decls.path_of(*e)).text, schema.decls.line_of(*e));
    }
}

} // namespace kestrovald
