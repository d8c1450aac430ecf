// SPDX-License-Identifier: LGPL-2.1-or-later
// Owners of sd-bus objects. Each object is owned from the moment it exists,
// so every path releases it, in reverse order of creation. Objects exist
// only once the bus library is loaded, so their owners release them through
// its loaded functions.
#pragma once

#include <memory>

#include "shared/out_ptr.h"
#include "write/sd_bus_loader.h"

namespace kestroval {

// Up to libsystemd 241 every queued message holds a reference to its
// connection, and after a call the NameAcquired signal is still queued, so
// a plain unref can leave the socket open. Closing drops the queues first.
// No flush: sd_bus_call has written the call before it returns, and when a
// request fails before the call there is nothing worth sending, while a
// flush would first finish the handshake, waiting up to sd-bus's 90 s
// authentication time-out on a bus that does not answer.
struct bus_closer {
    void operator()(sd_bus *bus) const noexcept
    {
        sd_bus_loaded().close(bus);
        sd_bus_loaded().unref(bus);
    }
};
using bus_ptr = std::unique_ptr<sd_bus, bus_closer>;

struct message_unref {
    void operator()(sd_bus_message *message) const noexcept { sd_bus_loaded().message_unref(message); }
};
using message_ptr = std::unique_ptr<sd_bus_message, message_unref>;

// An error record: empty until a failed call fills it, freed with it. Made
// only once the bus library is loaded.
class bus_error {
public:
    bus_error() noexcept = default;
    ~bus_error() { sd_bus_loaded().error_free(&error_); }
    bus_error(const bus_error &) = delete;
    bus_error &operator=(const bus_error &) = delete;

    sd_bus_error *get() noexcept { return &error_; }
    // The error name and message, or null when the call filled in none.
    const char *name() const noexcept { return error_.name; }
    const char *message() const noexcept { return error_.message; }

private:
    sd_bus_error error_{};
};

} // namespace kestroval
