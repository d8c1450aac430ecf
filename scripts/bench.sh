#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the host tree and runs the benchmarks in the tests' sandbox (as
# root). Arguments go to the benchmark program, e.g.
#   scripts/bench.sh --benchmark_filter=get_single
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
bash scripts/build.sh host kestroval_bench
# Exact heap figures and the C library's own caches aside, what is measured
# is the library.
exec build/host/bench/kestroval_bench "$@"
