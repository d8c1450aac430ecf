// SPDX-License-Identifier: LGPL-2.1-or-later
// Owners of the sd-bus and sd-event objects of the service: each object is
// owned from the moment it exists and released on every path.
#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace kestrovald {

// The service's own connection: what is queued (a last reply) is sent
// before it closes.
struct bus_flush_close {
    void operator()(sd_bus *bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using bus_ptr = std::unique_ptr<sd_bus, bus_flush_close>;

struct event_unref {
    void operator()(sd_event *event) const noexcept { sd_event_unref(event); }
};
using event_ptr = std::unique_ptr<sd_event, event_unref>;

struct source_unref {
    void operator()(sd_event_source *source) const noexcept { sd_event_source_unref(source); }
};
using source_ptr = std::unique_ptr<sd_event_source, source_unref>;

struct slot_unref {
    void operator()(sd_bus_slot *slot) const noexcept { sd_bus_slot_unref(slot); }
};
using slot_ptr = std::unique_ptr<sd_bus_slot, slot_unref>;

struct message_unref {
    void operator()(sd_bus_message *m) const noexcept { sd_bus_message_unref(m); }
};
using message_ptr = std::unique_ptr<sd_bus_message, message_unref>;

struct creds_unref {
    void operator()(sd_bus_creds *creds) const noexcept { sd_bus_creds_unref(creds); }
};
using creds_ptr = std::unique_ptr<sd_bus_creds, creds_unref>;

} // namespace kestrovald
