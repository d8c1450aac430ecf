#!/bin/bash
# Runs every test program of the host build under valgrind's memcheck: any
# memory error, or any block the library leaves lost in any case's process,
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build memcheck
bash scripts/build.sh host
status=0
for program in build/host/tests/*_tests; do
    echo "=== memcheck: $(basename "$program")"
    # Forked children are followed by default; programs they execute (the
    # bus daemon) are not valgrind's concern.
    valgrind --tool=memcheck --quiet --error-exitcode=99 \
        --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible \
        --child-silent-after-fork=no --trace-children=no \
        "$program" --gtest_brief=1 || status=1
done
exit $status
