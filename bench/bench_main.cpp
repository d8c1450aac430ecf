// SPDX-License-Identifier: LGPL-2.1-or-later
// The benchmarks run the shipped library against its real paths, inside the
// same private sandbox as the tests (so they need root):
//
//   build/host/bench/kestroval_bench [--benchmark_filter=REGEX]
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "support/sandbox.h"

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::string why = sandbox::enter();
    if (!why.empty()) {
        std::fprintf(stderr, "kestroval_bench: no sandbox: %s\n", why.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
