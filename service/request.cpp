// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shared/bus_contract.h"
#include "log.h"
#include "read_only.h"
#include "shared/param_name.h"
#include "utf8_cut.h"

namespace kestrovald {
namespace {

namespace bus = kestroval::bus;

// Refuses record index (from 1) with the error kind and a message that names
// the record by its place and its name, never by its value, which may be a
// secret. The caller's answer quotes the name as it came; the log escapes
// it.
// With prefix, the message begins with it (an AccessDenied's).
int refuse_as(sd_bus_error *error, request_log &log, const char *kind, const char *prefix, unsigned index,
              std::string_view name, const char *what) noexcept
{
    log.refuse(index, name, what);
    std::size_t cut = utf8_cut(name, shown_name_bytes);
    char message[shown_name_bytes + 256 + 64];
    std::size_t used = std::strlen(prefix);
    std::memcpy(message, prefix, used);
    bus::format_refusal(message + used, sizeof message - used, index, name.substr(0, cut), cut < name.size(), what);
    return sd_bus_error_set(error, kind, message);
}

__attribute__((format(printf, 6, 7))) int refuse(sd_bus_error *error, request_log &log, const bus::error &kind,
                                                 unsigned index, std::string_view name, const char *format,
                                                 ...) noexcept
{
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    return refuse_as(error, log, kind.name, "", index, name, what);
}

// A caller of a writers= group, for a name not delegated to it: refused as
// any writer that may not write is, yet naming the record.
int refuse_undelegated(sd_bus_error *error, request_log &log, const char *writers_group, unsigned index,
                       std::string_view name) noexcept
{
    char what[192];
    std::snprintf(what, sizeof what, "only root, group %.64s and the groups its declaration names may write it",
                  writers_group);
    return refuse_as(error, log, bus::access_denied, bus::refused_delegated, index, name, what);
}

// The record against its declaration, once the rules of every request
// hold: first whether the caller may write it at all.
int check_declared(const request_rules &rules, record_change change, const param_set &state, unsigned index,
                   const char *name, const char *value, request_log &log, sd_bus_error *error) noexcept
{
    if (rules.delegated != nullptr && !rules.delegated->may_write(rules.schema, name))
        return refuse_undelegated(error, log, rules.writers_group, index, name);
    char buffer[256];
    const char *why = declared_refusal(rules.schema, change, state, name, value, buffer, sizeof buffer);
    return why == nullptr ? 0 : refuse(error, log, bus::invalid_parameter, index, name, "%s", why);
}

int check_record(const request_limits &limits, const request_rules &rules, record_mode mode, const param_set &state,
                 unsigned index, const char *name, const char *value, request_log &log, sd_bus_error *error) noexcept
{
    if (!kestroval::param_name_is_valid(name))
        return refuse(error, log, bus::invalid_parameter, index, name, "%s", kestroval::name_rule_text.data());
    // Bounded: a value may be as long as a message.
    if (strnlen(value, limits.max_value_bytes + 1) > limits.max_value_bytes)
        return refuse(error, log, bus::invalid_parameter, index, name, "the value is longer than %zu bytes",
                      limits.max_value_bytes);
    // The name as it is written: a key user's "VURNNSKEY" exists while the
    // shared key is stored, whatever that user's own file holds.
    if (mode == record_mode::add && state.find(name) != nullptr)
        return refuse(error, log, bus::parameter_exists, index, name, "the parameter exists");
    return check_declared(rules, record_change::store, state, index, name, value, log, error);
}

// The count is a lower bound once records are left unread: a request of
// records never removes a name.
int too_many(const request_limits &limits, std::size_t count, sd_bus_error *error) noexcept
{
    return sd_bus_error_setf(error, bus::too_many_parameters.name,
                             "the request would leave at least %zu parameters, more than the limit of %zu", count,
                             limits.max_parameters);
}

// A caller of a writers= group adds no listed name past the limit less
// the reserve; the bound never goes below zero.
std::size_t delegated_bound(const request_limits &limits) noexcept
{
    return limits.max_parameters > limits.delegated_reserve ? limits.max_parameters - limits.delegated_reserve : 0;
}

int too_many_delegated(const request_limits &limits, const request_rules &rules, std::size_t count,
                       sd_bus_error *error) noexcept
{
    return sd_bus_error_setf(error, bus::too_many_parameters.name,
                             "the request would leave at least %zu parameters, more than the %zu a writers= group "
                             "may fill: the limit of %zu (--max-parameters) less the reserve of %zu "
                             "(--delegated-reserve) for root and group %.64s",
                             count, delegated_bound(limits), limits.max_parameters, limits.delegated_reserve,
                             rules.writers_group);
}

int too_many_unlisted(const request_limits &limits, std::size_t count, sd_bus_error *error) noexcept
{
    return sd_bus_error_setf(error, bus::too_many_parameters.name,
                             "the request would leave at least %zu key files and overrides, more than the limit "
                             "of %zu (--max-unlisted)",
                             count, limits.max_unlisted);
}

} // namespace

std::size_t listed_count(const param_set &state) noexcept
{
    std::size_t count = 0;
    for (const param &p : state)
        if (kestroval::param_name_is_listed(p.name.c_str()))
            count++;
    return count;
}

int request_read_records(sd_bus_message *m, record_mode mode, const request_limits &limits,
                         const request_rules &rules, const param_set &state, param_set &next, request_log &log,
                         sd_bus_error *error) noexcept
{
    int r = next.assign(state);
    if (r < 0)
        return r;
    r = sd_bus_message_enter_container(m, 'a', "{ss}");
    if (r < 0)
        return r;
    // Records are taken in order and the first refused one decides: once
    // a count passes its limit, nothing after it can bring it back, and
    // the rest is not read. Each insertion shifts the records after it, so
    // a request of very many names is refused before that adds up.
    std::size_t listed = listed_count(next);
    std::size_t unlisted = next.size() - listed;
    for (unsigned index = 1;; index++) {
        const char *name = nullptr;
        const char *value = nullptr;
        r = sd_bus_message_read(m, "{ss}", &name, &value);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        log.add_name(name);
        r = check_record(limits, rules, mode, state, index, name, value, log, error);
        if (r < 0)
            return r;
        bool added = next.find(name) == nullptr;
        bool shown = kestroval::param_name_is_listed(name);
        r = next.set(name, value);
        if (r < 0)
            return r;
        if (!added)
            continue;
        if (shown) {
            listed++;
            // A writers= group's bound is the lower: its refusal names the
            // reserve, also past the limit itself.
            if (rules.delegated != nullptr && listed > delegated_bound(limits))
                return too_many_delegated(limits, rules, listed, error);
            if (listed > limits.max_parameters)
                return too_many(limits, listed, error);
        }
        // Names a listing does not show are bounded only when one is added:
        // a store past the bound (it was lowered) still takes the rest. They
        // need no reserve: writers= reaches them only by their exact name.
        if (!shown && ++unlisted > limits.max_unlisted)
            return too_many_unlisted(limits, unlisted, error);
    }
    r = sd_bus_message_exit_container(m);
    if (r < 0)
        return r;
    // An empty request on a state already past the limit (it was lowered).
    return listed > limits.max_parameters ? too_many(limits, listed, error) : 0;
}

int request_read_remove(sd_bus_message *m, const request_rules &rules, const param_set &state, param_set &next,
                        request_log &log, sd_bus_error *error) noexcept
{
    int r = next.assign(state);
    if (r < 0)
        return r;
    r = sd_bus_message_enter_container(m, 'a', "s");
    if (r < 0)
        return r;
    for (unsigned index = 1;; index++) {
        const char *name = nullptr;
        r = sd_bus_message_read(m, "s", &name);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        log.add_name(name);
        if (!kestroval::param_name_is_valid(name))
            return refuse(error, log, bus::invalid_parameter, index, name, "%s", kestroval::name_rule_text.data());
        r = check_declared(rules, record_change::remove, state, index, name, "", log, error);
        if (r < 0)
            return r;
        next.erase(name);
    }
    return sd_bus_message_exit_container(m);
}

bool clear_fits(const param_set &defaults, const param_set &keep, const param_set *stored,
                const request_limits &limits, char *why, std::size_t size) noexcept
{
    // Each count in turn: the names a listing shows, then those it leaves
    // out.
    for (bool listed : {true, false}) {
        std::size_t from_defaults = 0, kept = 0;
        for (const param &p : defaults)
            if (kestroval::param_name_is_listed(p.name.c_str()) == listed)
                from_defaults++;
        char names[160] = "";
        std::size_t used = 0;
        for (const param &p : keep) {
            if (kestroval::param_name_is_listed(p.name.c_str()) != listed || defaults.find(p.name.view()) != nullptr ||
                (stored != nullptr && stored->find(p.name.view()) == nullptr))
                continue;
            kept++;
            // As many names as fit, whole, and "..." for the rest.
            char escaped[4 * kestroval::max_name_length + 8];
            log_escape(p.name.view(), escaped, sizeof escaped);
            int n = std::snprintf(names + used, sizeof names - used, "%s%s", used > 0 ? ", " : "", escaped);
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof names - used - 4) {
                std::snprintf(names + used, sizeof names - used, "%s...", used > 0 ? ", " : "");
                used = sizeof names - 1;
            } else {
                used += static_cast<std::size_t>(n);
            }
        }
        std::size_t limit = listed ? limits.max_parameters : limits.max_unlisted;
        if (from_defaults + kept <= limit)
            continue;
        const char *what = listed ? "parameters" : "key files and overrides";
        const char *option = listed ? "--max-parameters" : "--max-unlisted";
        if (kept == 0)
            std::snprintf(why, size, "the defaults hold %zu %s, more than the limit of %zu (%s)", from_defaults, what,
                          limit, option);
        else
            std::snprintf(why, size, "the defaults hold %zu %s and the kept names (%s) %zu more: %zu, more than the "
                          "limit of %zu (%s)", from_defaults, what, names, kept, from_defaults + kept, limit, option);
        return false;
    }
    return true;
}

int request_clear(const param_set &state, const param_set &keep, const service_schema &schema,
                  const param_set &defaults, const request_limits &limits, param_set &next,
                  sd_bus_error *error) noexcept
{
    param_set left, kept;
    if (kept.assign(keep) < 0)
        return -ENOMEM;
    for (const param &p : state) {
        bool declared = declared_kept(schema, p.name.view());
        if ((declared || keep.find(p.name.view()) != nullptr) && left.set(p.name.view(), p.value.view()) < 0)
            return -ENOMEM;
        if (declared && kept.set(p.name.view(), "") < 0)
            return -ENOMEM;
    }
    // A kept name keeps its stored value, or takes its default without one;
    // but a read-only name is the defaults', kept or not.
    for (const param &p : defaults)
        if (left.find(p.name.view()) == nullptr && left.set(p.name.view(), p.value.view()) < 0)
            return -ENOMEM;
    param_set cleared;
    if (read_only_apply(left, schema, defaults, cleared) < 0)
        return -ENOMEM;
    // Only the kept names that the clear leaves count: not a read-only one
    // it removed.
    char why[512];
    if (!clear_fits(defaults, kept, &cleared, limits, why, sizeof why))
        return sd_bus_error_set(error, bus::too_many_parameters.name, why);
    next.swap(cleared);
    return 0;
}

} // namespace kestrovald
