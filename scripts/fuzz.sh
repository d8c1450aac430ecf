#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the libFuzzer targets and runs each for a bounded time (60 s, or
# $KESTROVAL_FUZZ_SECONDS), starting from the seeds in fuzz/corpus. Any
# crash, leak or undefined behaviour fails the run and leaves the input in
# build/fuzz/findings. The listing target needs root, for its private /run;
# the store target reads and writes store files in memory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build sanitize
bash scripts/build.sh fuzz
seconds=${KESTROVAL_FUZZ_SECONDS:-60}
findings=build/fuzz/findings
mkdir -p "$findings"
status=0
for target in name_hwid listing store; do
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "=== fuzz: ${target}_fuzzer for ${seconds} s"
    # The seeds are read, never written: new inputs go to the build's corpus.
    if ! build/fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/${target}-" "$corpus" "fuzz/corpus/$target" \
        >"build/fuzz/${target}.log" 2>&1; then
        status=1
        tail -n 40 "build/fuzz/${target}.log"
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "build/fuzz/${target}.log" || true
done
exit $status
