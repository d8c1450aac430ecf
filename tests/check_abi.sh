#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The built library against the ABI recorded for its architecture
# (scripts/record-abi.sh): abidiff fails on a function removed, added or
# changed, and on a changed layout of any type they reach. A copy of the
# baseline whose kestroval_param has another size must fail as well, so
# that a comparison which sees no types cannot pass.
#
#   check_abi.sh LIBRARY BASELINE
set -u
lib=$1 baseline=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -f "$baseline" ] || { echo "no ABI baseline $(basename "$baseline") for this architecture: skipped"; exit 77; }
command -v abidiff >/dev/null || { echo "FAIL: abidiff is missing (abigail-tools: scripts/install-deps.sh build)"; exit 1; }

report=$(abidiff "$baseline" "$lib" 2>&1)
status=$?
[ "$status" -eq 0 ] || { echo "$report"; fail "the ABI differs from $(basename "$baseline") (abidiff status $status)"; }

altered=$(mktemp)
trap 'rm -f "$altered"' EXIT
sed "s/\(<class-decl name='kestroval_param' size-in-bits='\)[0-9]*'/\11024'/" "$baseline" >"$altered"
cmp -s "$baseline" "$altered" && fail "the baseline holds no kestroval_param"
abidiff "$altered" "$lib" >/dev/null 2>&1 && fail "abidiff sees no change in kestroval_param's size"

[ "$failures" -eq 0 ] && echo "ABI OK: $(basename "$lib") matches $(basename "$baseline")"
exit $((failures > 0))
