#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The figures of kestroval wait and watch, as root, in the tests' sandbox
# with the real service (nothing is asserted; the figures are for reading):
#
#   scripts/bench-watch.sh [ROUNDS [SECONDS]]
#
# 1. The time from the service's reply to kestroval_set to the exit of a
#    kestroval wait for that name: median, p10, p90, min and max of ROUNDS
#    rounds (200).
# 2. The CPU time and context switches of an idle kestroval watch over
#    SECONDS (10).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "bench-watch.sh: run as root (the sandbox)" >&2; exit 1; }
bash scripts/install-deps.sh build
bash scripts/build.sh host kestroval_wait_watch_bench kestroval_tool kestrovald >/dev/null
exec build/host/bench/kestroval_wait_watch_bench "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
