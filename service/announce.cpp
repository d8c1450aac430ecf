// SPDX-License-Identifier: LGPL-2.1-or-later
#include "announce.h"

#include "sd_owners.h"
#include "shared/bus_contract.h"
#include "shared/out_ptr.h"

namespace kestrovald {
namespace {

// Appends one "as" argument; an empty list still yields an empty array, so the signal's signature
// stays "asas".
int append_names(sd_bus_message *m, const param_set &names) noexcept
{
    int r = sd_bus_message_open_container(m, 'a', "s");
    // After a failed append the remaining names are skipped and the first error is kept for the
    // return.
    for (const param &p : names)
        if (r >= 0)
            r = sd_bus_message_append(m, "s", p.name.c_str());
    return r < 0 ? r : sd_bus_message_close_container(m);
}

} // namespace

int announce_changes(sd_bus *bus, const published_names &names) noexcept
{
    namespace contract = kestroval::bus;
    if (names.empty())
        return 0;
    message_ptr signal;
    int r = sd_bus_message_new_signal(bus, kestroval::out_ptr(signal), contract::object_path, contract::interface_name,
                                      contract::parameters_changed.member);
    if (r >= 0)
        r = append_names(signal.get(), names.changed);
    // Receivers tell the two arrays apart only by position: changed first, then removed.
    if (r >= 0)
        r = append_names(signal.get(), names.removed);
    if (r >= 0)
        r = sd_bus_send(bus, signal.get(), nullptr);
    // sd-bus calls may return positive numbers on success, folded into 0 here.
    return r < 0 ? r : 0;
}

} // namespace kestrovald
