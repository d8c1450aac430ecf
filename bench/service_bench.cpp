// SPDX-License-Identifier: LGPL-2.1-or-later
// What the real service costs: kestroval_set of one record answered by
// kestrovald (committed durably, then published), and of the value it holds
// already (nothing committed), beside the same call answered by the
// stand-in, which stores nothing; and the service's start
// to ready with 60 parameters to publish. The store lies where
// $KESTROVALD_BENCH_STORE says (a directory on a real disk, so that fsync
// costs what it costs), else in the sandbox's /run.
#include <cstdlib>
#include <ftw.h>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include "kestroval.h"
#include "service/daemon.h"
#include "support/param_service.h"
#include "support/sandbox.h"
#include "support/system_bus.h"

namespace {

const kestroval_param one_record[] = {{"MODEL", "Kestrel 7"}, {nullptr, nullptr}};

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// An empty store directory of the benchmark's own.
std::string fresh_store()
{
    const char *chosen = std::getenv("KESTROVALD_BENCH_STORE");
    std::string dir = chosen != nullptr && chosen[0] != '\0' ? chosen : service_test::store_dir;
    ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// Starts the service on an empty store; false, and the benchmark skipped,
// when it does not start.
bool started_on_fresh_store(benchmark::State &state, service_test::daemon &service)
{
    if (service.start({"--store", fresh_store()}))
        return true;
    state.SkipWithError("the service did not start");
    return false;
}

void set_one_record_stand_in(benchmark::State &state)
{
    sandbox::reset_param_dir();
    sandbox::system_bus bus;
    sandbox::param_service service(bus);
    for (auto _ : state)
        if (kestroval_set(one_record) != 0)
            state.SkipWithError("kestroval_set failed");
}
BENCHMARK(set_one_record_stand_in)->UseRealTime();

void set_one_record_kestrovald(benchmark::State &state)
{
    sandbox::reset_param_dir();
    sandbox::system_bus bus;
    service_test::daemon service;
    if (!started_on_fresh_store(state, service))
        return;
    // A value of its own each time: every call is a commit.
    long n = 0;
    for (auto _ : state) {
        std::string value = std::to_string(n++);
        const kestroval_param record[] = {{"MODEL", value.c_str()}, {nullptr, nullptr}};
        if (kestroval_set(record) != 0)
            state.SkipWithError("kestroval_set failed");
    }
}
BENCHMARK(set_one_record_kestrovald)->UseRealTime();

// The same call of the value the store holds: nothing is committed, so the
// difference from the one above is what the store costs.
void set_one_record_kestrovald_unchanged(benchmark::State &state)
{
    sandbox::reset_param_dir();
    sandbox::system_bus bus;
    service_test::daemon service;
    if (!started_on_fresh_store(state, service))
        return;
    if (kestroval_set(one_record) != 0)
        state.SkipWithError("kestroval_set failed");
    for (auto _ : state)
        if (kestroval_set(one_record) != 0)
            state.SkipWithError("kestroval_set failed");
}
BENCHMARK(set_one_record_kestrovald_unchanged)->UseRealTime();

void start_to_ready_with_60_parameters(benchmark::State &state)
{
    sandbox::reset_param_dir();
    sandbox::system_bus bus;
    std::string store = fresh_store();
    {
        service_test::daemon filling;
        if (!filling.start({"--store", store})) {
            state.SkipWithError("the service did not start");
            return;
        }
        std::string names[60], values[60];
        kestroval_param records[61] = {};
        for (int i = 0; i < 60; i++) {
            names[i] = "PARAMETER_" + std::to_string(i);
            values[i] = std::string(32, static_cast<char>('a' + i % 26));
            records[i] = {names[i].c_str(), values[i].c_str()};
        }
        if (kestroval_set(records) != 0)
            state.SkipWithError("kestroval_set failed");
    }
    for (auto _ : state) {
        state.PauseTiming();
        // As after a reboot: everything is to be published.
        sandbox::remove_param_dir();
        service_test::daemon service;
        state.ResumeTiming();
        if (!service.start({"--store", store}))
            state.SkipWithError("the service did not start");
        state.PauseTiming();
        service.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(start_to_ready_with_60_parameters)->UseRealTime()->Unit(benchmark::kMillisecond);

// From kestroval_set's return to the arrival of ParametersChanged at a
// client of the bus: the signal goes before the reply, so this is how much
// later a watcher on the bus hears of a change than its writer does.
int count_signal(sd_bus_message *, void *userdata, sd_bus_error *)
{
    ++*static_cast<long *>(userdata);
    return 0;
}

void signal_after_reply(benchmark::State &state)
{
    sandbox::reset_param_dir();
    sandbox::system_bus bus;
    service_test::daemon service;
    if (!started_on_fresh_store(state, service))
        return;
    sd_bus *watcher = nullptr;
    long received = 0;
    if (sd_bus_open_system(&watcher) < 0 ||
        sd_bus_add_match(watcher, nullptr,
                         "type='signal',sender='com.vurn.KestrovalParameters1',"
                         "interface='com.vurn.KestrovalParameters1',member='ParametersChanged'",
                         count_signal, &received) < 0 ||
        sd_bus_flush(watcher) < 0) {
        state.SkipWithError("no client for the signal");
        sd_bus_flush_close_unref(watcher);
        return;
    }
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string value = std::to_string(n++);
        const kestroval_param record[] = {{"MODEL", value.c_str()}, {nullptr, nullptr}};
        long before = received;
        if (kestroval_set(record) != 0) {
            // No signal follows; the timer may not be resumed after an error.
            state.SkipWithError("kestroval_set failed");
            break;
        }
        state.ResumeTiming();
        while (received == before) {
            if (sd_bus_process(watcher, nullptr) > 0)
                continue;
            if (sd_bus_wait(watcher, 5000000) <= 0) {
                state.SkipWithError("no signal within 5 s");
                break;
            }
        }
    }
    sd_bus_flush_close_unref(watcher);
}
BENCHMARK(signal_after_reply)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
