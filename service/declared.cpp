// SPDX-License-Identifier: LGPL-2.1-or-later
#include "declared.h"

#include <cstdio>
#include <cstring>

namespace kestrovald {

// Applies the declarations to a caller and to single records. resolve gathers which writers=
// groups the user is in, and may_write then matches a name's groups against that result, so
// resolve must run first. The views gathered point at text they do not own, which must outlive the
// delegation.
int delegation::resolve(const service_schema &schema, const kestroval::user_entry &user) noexcept
{
    groups_.clear();
    for (const auto &e : schema.decls.table) {
        std::string_view groups = e.decl.writers, group;
        while (kestroval::next_group(&groups, &group)) {
            bool known = false;
            for (std::string_view g : groups_)
                known = known || g == group;
            if (known)
                continue;
            char text[256];
            // The group lookup needs a terminated name, so 255 bytes is the longest that fits; a
            // longer one grants nothing rather than being cut to what may be another group's name.
            if (group.size() >= sizeof text)
                continue;
            std::memcpy(text, group.data(), group.size());
            text[group.size()] = '\0';
            gid_t gid;
            int r = kestroval::group_by_name(text, &gid);
            if (r > 0)
                r = kestroval::user_in_group(user, gid);
            // A lookup that gives 0 just passes the group over; a failed one ends the search, as
            // membership cannot be told.
            if (r < 0)
                return r;
            if (r > 0 && (r = groups_.push(group)) < 0)
                return r;
        }
    }
    return 0;
}

bool delegation::may_write(const service_schema &schema, std::string_view name) const noexcept
{
    std::string_view groups = schema.decls.table.writers_for(name), group;
    while (kestroval::next_group(&groups, &group))
        for (std::string_view g : groups_)
            if (g == group)
                return true;
    return false;
}

const char *declared_refusal(const service_schema &schema, record_change change, const param_set &state,
                             const char *name, const char *value, char *buffer, std::size_t size) noexcept
{
    const auto *e = schema.find(name);
    if (e == nullptr)
        return nullptr;
    const kestroval::declaration &d = e->decl;
    const param *stored = state.find(name);
    // Storing the value it holds changes nothing: it is no second write,
    // nor a change of the image's value, nor a new value to judge (one
    // stored before its declaration is kept, and warned of at the start),
    // and a backup restored whole carries such records.
    if (change == record_change::store && stored != nullptr && stored->value.view() == value)
        return nullptr;
    if (d.read_only)
        return "read-only: set by the image's defaults";
    if (d.write_once && stored != nullptr)
        return "write-once: already set";
    if (change == record_change::remove)
        return nullptr;
    return type_refusal(d, value, buffer, size);
}

const char *type_refusal(const kestroval::declaration &d, const char *value, char *buffer, std::size_t size) noexcept
{
    const char *rule = kestroval::check_param_value(d.type, value);
    if (rule == nullptr)
        return nullptr;
    // A range or a list of values: the declared type tells which.
    if (!d.type.ranged && d.type.kind != kestroval::param_kind::one_of)
        return rule;
    std::snprintf(buffer, size, "%s (%.*s)", rule, static_cast<int>(d.type_text.size()), d.type_text.data());
    return buffer;
}

bool declared_kept(const service_schema &schema, std::string_view name) noexcept
{
    // Read-only alone does not count, and an undeclared name gives false.
    const auto *e = schema.find(name);
    return e != nullptr && (e->decl.keep || e->decl.write_once);
}

} // namespace kestrovald
