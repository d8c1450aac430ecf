// SPDX-License-Identifier: LGPL-2.1-or-later
// What a write costs: kestroval_set and kestroval_clear open a connection
// of their own for every call; the same method call on a connection kept
// open shows how much of it the connection is.
#include <optional>

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include "kestroval.h"
#include "support/param_service.h"
#include "support/sandbox.h"
#include "support/system_bus.h"

namespace {

// A private system bus and the stand-in service, for one benchmark.
struct service_on_bus {
    service_on_bus()
    {
        sandbox::reset_param_dir();
        bus.emplace();
        service.emplace(*bus);
    }
    std::optional<sandbox::system_bus> bus;
    std::optional<sandbox::param_service> service;
};

const kestroval_param one_record[] = {{"MODEL", "Kestrel 7"}, {nullptr, nullptr}};

void set_one_record(benchmark::State &state)
{
    service_on_bus running;
    for (auto _ : state)
        if (kestroval_set(one_record) != 0)
            state.SkipWithError("kestroval_set failed");
}
BENCHMARK(set_one_record)->UseRealTime();

void clear(benchmark::State &state)
{
    service_on_bus running;
    for (auto _ : state)
        if (kestroval_clear() != 0)
            state.SkipWithError("kestroval_clear failed");
}
BENCHMARK(clear)->UseRealTime();

void set_one_record_on_a_kept_connection(benchmark::State &state)
{
    service_on_bus running;
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        state.SkipWithError("no bus");
        return;
    }
    for (auto _ : state) {
        sd_bus_message *call = nullptr;
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message_new_method_call(bus, &call, kestroval::bus::service_name, kestroval::bus::object_path,
                                       kestroval::bus::interface_name, kestroval::bus::set_parameters.member);
        sd_bus_message_append(call, "a{ss}", 1, "MODEL", "Kestrel 7");
        if (sd_bus_call(bus, call, 0, &error, &reply) < 0)
            state.SkipWithError("the call failed");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }
    sd_bus_flush_close_unref(bus);
}
BENCHMARK(set_one_record_on_a_kept_connection)->UseRealTime();

} // namespace
