// SPDX-License-Identifier: LGPL-2.1-or-later
// Owners of the sd-bus and sd-event objects of the service: each object is
// owned from the moment it exists and released on every path.
#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace kestrovald {

// Releases an object through the function that drops its reference.
template <typename T, T *(*Unref)(T *)>
struct unref_with {
    void operator()(T *object) const noexcept { Unref(object); }
};

template <typename T, T *(*Unref)(T *)>
using sd_ptr = std::unique_ptr<T, unref_with<T, Unref>>;

// The service's own connection: what is queued (a last reply) is sent
// before it closes.
using bus_ptr = sd_ptr<sd_bus, sd_bus_flush_close_unref>;
using event_ptr = sd_ptr<sd_event, sd_event_unref>;
using source_ptr = sd_ptr<sd_event_source, sd_event_source_unref>;
using slot_ptr = sd_ptr<sd_bus_slot, sd_bus_slot_unref>;
using message_ptr = sd_ptr<sd_bus_message, sd_bus_message_unref>;
using creds_ptr = sd_ptr<sd_bus_creds, sd_bus_creds_unref>;

} // namespace kestrovald
