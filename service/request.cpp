// SPDX-License-Identifier: LGPL-2.1-or-later
#include "request.h"

#include <cerrno>
#include <cstring>

#include "shared/bus_contract.h"
#include "shared/param_name.h"
#include "utf8_cut.h"

namespace kestrovald {
namespace {

// The messages name the record by its place and its name; never by its
// value, which may be a secret.
int check_record(const request_limits &limits, unsigned index, const char *name, const char *value,
                 sd_bus_error *error) noexcept
{
    if (!kestroval::param_name_is_valid(name)) {
        std::string_view shown(name);
        std::size_t cut = utf8_cut(shown, 64);
        return sd_bus_error_setf(error, kestroval::bus::invalid_parameter.name,
                                 "record %u (\"%.*s%s\"): not a valid parameter name (1 to 62 bytes, "
                                 "not beginning with \".\", no \"/\")",
                                 index, static_cast<int>(cut), name, cut < shown.size() ? "..." : "");
    }
    // Bounded: a value may be as long as a message.
    std::size_t size = strnlen(value, limits.max_value_bytes + 1);
    if (size > limits.max_value_bytes)
        return sd_bus_error_setf(error, kestroval::bus::invalid_parameter.name,
                                 "record %u (\"%s\"): the value is longer than %zu bytes", index, name,
                                 limits.max_value_bytes);
    return 0;
}

// The count is a lower bound once records are left unread: SetParameters
// never removes a name.
int too_many(const request_limits &limits, std::size_t count, sd_bus_error *error) noexcept
{
    return sd_bus_error_setf(error, kestroval::bus::too_many_parameters.name,
                             "the request would leave at least %zu parameters, more than the limit of %zu", count,
                             limits.max_parameters);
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

int request_read_set(sd_bus_message *m, const request_limits &limits, const param_set &state, param_set &next,
                     request_log &log, sd_bus_error *error) noexcept
{
    int r = next.assign(state);
    if (r < 0)
        return r;
    r = sd_bus_message_enter_container(m, 'a', "{ss}");
    if (r < 0)
        return r;
    // Records are taken in order and the first refused one decides: once
    // the count passes the limit, nothing after it can bring it back, and
    // the rest is not read. Each insertion shifts the records after it, so
    // a request of very many names is refused before that adds up.
    std::size_t count = listed_count(next);
    for (unsigned index = 1;; index++) {
        const char *name = nullptr;
        const char *value = nullptr;
        r = sd_bus_message_read(m, "{ss}", &name, &value);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        log.add_name(name);
        r = check_record(limits, index, name, value, error);
        if (r < 0)
            return r;
        bool counted = kestroval::param_name_is_listed(name) && next.find(name) == nullptr;
        r = next.set(name, value);
        if (r < 0)
            return r;
        count += counted ? 1 : 0;
        if (count > limits.max_parameters)
            return too_many(limits, count, error);
    }
    r = sd_bus_message_exit_container(m);
    if (r < 0)
        return r;
    // An empty request on a state already past the limit (it was lowered).
    return count > limits.max_parameters ? too_many(limits, count, error) : 0;
}

int request_clear(const param_set &state, const param_set &keep, param_set &next) noexcept
{
    param_set kept;
    for (const param &p : state)
        if (keep.find(p.name.view()) != nullptr && kept.set(p.name.view(), p.value.view()) < 0)
            return -ENOMEM;
    next.swap(kept);
    return 0;
}

} // namespace kestrovald
