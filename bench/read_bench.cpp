// SPDX-License-Identifier: LGPL-2.1-or-later
// What a read costs: an uncached read, the hardware identifier, a hit in
// the cache, and listings of a complete and of an overfull directory.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "kestroval.h"
#include "support/sandbox.h"

namespace {

void fill_directory(int files)
{
    sandbox::reset_param_dir();
    sandbox::write_param("HWID", "7d4.1");
    sandbox::write_param("MODEL", "Kestrel 7");
    sandbox::write_param("VURNNSKEY", "key");
    for (int i = 0; i < files; i++)
        sandbox::write_param("F" + std::to_string(i), "value " + std::to_string(i));
    kestroval_free();
}

void get_single(benchmark::State &state, const char *name)
{
    fill_directory(0);
    for (auto _ : state) {
        char *value = kestroval_get_single(name);
        benchmark::DoNotOptimize(value);
        std::free(value);
    }
}
BENCHMARK_CAPTURE(get_single, ordinary, "MODEL");
BENCHMARK_CAPTURE(get_single, key_parameter_with_user_lookup, "VURNNSKEY");
BENCHMARK_CAPTURE(get_single, hwid_without_override, "HWID");

void get_hwid(benchmark::State &state)
{
    fill_directory(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestroval_get_hwid());
}
BENCHMARK(get_hwid);

void get_cached(benchmark::State &state)
{
    fill_directory(static_cast<int>(state.range(0)));
    kestroval_get_all();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestroval_get("MODEL"));
    kestroval_free();
}
// The search is linear: among 61 records a name costs more than among 3.
BENCHMARK(get_cached)->Arg(0)->Arg(58);

void get_all_complete(benchmark::State &state)
{
    fill_directory(50);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestroval_get_all());
    kestroval_free();
}
BENCHMARK(get_all_complete);

// More than 61 files: the table is incomplete and every call lists again.
void get_all_rebuilt(benchmark::State &state)
{
    fill_directory(70);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestroval_get_all());
    kestroval_free();
}
BENCHMARK(get_all_rebuilt);

void get_all_then_free(benchmark::State &state)
{
    fill_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestroval_get_all());
        kestroval_free();
    }
}
BENCHMARK(get_all_then_free)->Arg(10)->Arg(50);

} // namespace
