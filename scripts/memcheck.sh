#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Runs every test program of the host build under valgrind's memcheck: any
# memory error, or any block lost in any case's process, fails the run. The
# tool's cases are followed into the tool itself, the service's into
# kestrovald (an error there makes it exit with 99, which its case reports).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build memcheck
bash scripts/build.sh host
# The stage runs as root: no case may skip for want of the sandbox or of
# another user (tests/support/required.h). The heap is valgrind's to check.
export KESTROVAL_TESTS_REQUIRE=sandbox,user-switch
# Not run here, rather than skipped: the heap figures are valgrind's own
# (TableMemory), valgrind's system calls would show in the tool's idle
# trace (Idle), and 32 MiB messages take minutes under it; the host stage
# runs all three.
not_here='-TableMemory.*:Table/Idle.*:BadPeer.RequestsAtTheBussMessageLimit'
status=0
while read -r program; do
    echo "=== memcheck: $(basename "$program")"
    # Forked children are followed by default. Programs they execute are
    # followed only when they are ours: the bus daemon and the shells that
    # read the tool's output back are not this project's to check. No
    # gdbserver: a child that runs the tool as another user keeps its pid,
    # and could not open the file that valgrind made for it as root.
    valgrind --tool=memcheck --quiet --error-exitcode=99 --vgdb=no \
        --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible \
        --child-silent-after-fork=no --trace-children=yes \
        --trace-children-skip='*/dbus-daemon,*/sh,*/bash,*/dash' \
        "$program" --gtest_brief=1 --gtest_filter="$not_here" || status=1
done < <(find build/host/tests -name '*_tests' -type f -executable | sort)
exit $status
