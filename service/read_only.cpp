// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read_only.h"

namespace kestrovald {

// Works on a copy of state: one pass over defaults overwrites read-only names that differ, a
// second erases those without a default. next is swapped in only at the end, so a failed assign or
// set leaves it untouched.
int read_only_apply(const param_set &state, const service_schema &schema, const param_set &defaults,
                    param_set &next, read_only_note note) noexcept
{
    auto read_only = [&](std::string_view name) {
        const auto *e = schema.find(name);
        return e != nullptr && e->decl.read_only;
    };
    param_set out;
    if (int r = out.assign(state); r < 0)
        return r;
    for (const param &p : defaults) {
        const param *stored = state.find(p.name.view());
        // An equal stored value is skipped, so note hears only of real changes.
        if (!read_only(p.name.view()) || (stored != nullptr && stored->value.view() == p.value.view()))
            continue;
        if (int r = out.set(p.name.view(), p.value.view()); r < 0)
            return r;
        if (note != nullptr)
            note(p.name.view(), false);
    }
    // Walks state, not out, so erasing cannot disturb the iteration.
    for (const param &p : state) {
        if (!read_only(p.name.view()) || defaults.find(p.name.view()) != nullptr)
            continue;
        out.erase(p.name.view());
        if (note != nullptr)
            note(p.name.view(), true);
    }
    next.swap(out);
    return 0;
}

} // namespace kestrovald
