// SPDX-License-Identifier: LGPL-2.1-or-later
// What declarations cost a request: kestroval_set of 10 records answered by
// kestrovald with no declarations and with 60, each with new values (a
// commit each time) and with the values stored (no commit: the checks and
// the round trip alone); and, apart, the work the service adds for each
// such request: finding the declaration of each record among the 60 and
// checking its value. Run paired, the arms interleaved:
//
//   kestrovald_bench --benchmark_filter=declared --benchmark_repetitions=10 \
//       --benchmark_enable_random_interleaving=true
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include "kestroval.h"
#include "service/daemon.h"
#include "shared/declaration.h"
#include "shared/declaration_table.h"
#include "shared/param_type.h"
#include "support/sandbox.h"
#include "support/system_bus.h"

namespace {

constexpr int records = 10;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// 60 declarations, as a device might have: the request's 10 names declared
// exactly among 50 prefixes, none of which covers them, so that each
// lookup goes through all of them.
std::string sixty_declarations()
{
    std::string text = "# 60 declarations\n";
    for (int i = 0; i < 50; i++)
        text += "FAMILY" + std::to_string(i) + "_* text:0..255 writers=netcfg\n";
    for (int i = 0; i < records; i++)
        text += "PARAMETER_" + std::to_string(i) + " decimal:0..1000000000\n";
    return text;
}

// args: the declarations (0 or 60), and whether each request changes the
// values (1) or stores them again (0).
void set_ten_records_declared(benchmark::State &state)
{
    const bool declared = state.range(0) != 0;
    const bool changes = state.range(1) != 0;
    sandbox::reset_param_dir();
    sandbox::writable_overlay usr("/usr/lib");
    if (!usr.failure().empty()) {
        state.SkipWithError(usr.failure().c_str());
        return;
    }
    std::system("rm -rf /usr/lib/kestroval/schema.d && mkdir -p /usr/lib/kestroval/schema.d");
    if (declared)
        std::ofstream("/usr/lib/kestroval/schema.d/10-bench.conf") << sixty_declarations();
    ::nftw(service_test::store_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    ::mkdir(service_test::store_dir, 0700);
    sandbox::system_bus bus;
    service_test::daemon service;
    if (!service.start({"--store", service_test::store_dir})) {
        state.SkipWithError("the service did not start");
        return;
    }
    std::string names[records], values[records];
    kestroval_param request[records + 1] = {};
    for (int i = 0; i < records; i++)
        names[i] = "PARAMETER_" + std::to_string(i);
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < records; i++) {
            values[i] = std::to_string(changes ? n * records + i : i);
            request[i] = {names[i].c_str(), values[i].c_str()};
        }
        n++;
        state.ResumeTiming();
        if (kestroval_set(request) != 0) {
            state.SkipWithError("kestroval_set failed");
            break;
        }
    }
    state.counters["declarations"] = declared ? 60 : 0;
}
BENCHMARK(set_ten_records_declared)
    ->ArgNames({"declarations", "changes"})
    ->Args({0, 1})
    ->Args({60, 1})
    ->Args({0, 0})
    ->Args({60, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The service's own share of a request of 10 records under 60
// declarations: each record's lookup and the check of its value.
void declared_checks_of_ten_records(benchmark::State &state)
{
    std::string text = sixty_declarations();
    kestroval::declaration_table table;
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        kestroval::declaration d;
        kestroval::declaration_error error;
        if (kestroval::parse_declaration(std::string_view(text).substr(at, end - at), &d, &error) ==
                kestroval::declaration_line::declared &&
            table.add(d, ++line) < 0) {
            state.SkipWithError("no table");
            return;
        }
        at = end + 1;
    }
    std::string names[records], values[records];
    for (int i = 0; i < records; i++) {
        names[i] = "PARAMETER_" + std::to_string(i);
        values[i] = std::to_string(1000 + i);
    }
    for (auto _ : state)
        for (int i = 0; i < records; i++) {
            const auto *e = table.find(names[i]);
            const char *why = e == nullptr ? nullptr : kestroval::check_param_value(e->decl.type, values[i].c_str());
            benchmark::DoNotOptimize(why);
        }
    state.counters["declarations"] = static_cast<double>(table.size());
}
BENCHMARK(declared_checks_of_ten_records)->Unit(benchmark::kMicrosecond);

} // namespace
