#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds and runs every suite, or the stages named:
#
#   scripts/test.sh [host] [mipsel] [asan] [tsan] [memcheck] [fuzz] [device-system]
#
# host and mipsel run the whole suite (the device's under qemu-mipsel);
# asan runs it under AddressSanitizer with UndefinedBehaviorSanitizer, tsan
# under ThreadSanitizer, memcheck under valgrind; fuzz runs each libFuzzer
# target for a bounded time. device-system installs the mipsel packages on a
# booted, emulated Debian device and checks them there. Only what the
# stages named need is installed first: host needs no cross compiler,
# valgrind or qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(host mipsel asan tsan memcheck fuzz device-system)

# needs STAGE: the groups of scripts/install-deps.sh that STAGE needs;
# systemd for the checks of the service's unit, which every preset's suite
# runs.
needs() {
    case $1 in
    host) echo build systemd ;;
    mipsel) echo build cross systemd ;;
    asan | tsan) echo build sanitize systemd ;;
    memcheck) echo build memcheck ;;
    fuzz) echo build sanitize ;;
    device-system) echo build cross device ;;
    *) echo "test.sh: unknown stage '$1'" >&2; return 2 ;;
    esac
}
groups=()
for stage in "${stages[@]}"; do
    stage_groups=$(needs "$stage") || exit 2
    for group in $stage_groups; do
        [[ " ${groups[*]} " == *" $group "* ]] || groups+=("$group")
    done
done
bash scripts/install-deps.sh "${groups[@]}"

for stage in "${stages[@]}"; do
    echo "=== $stage"
    case $stage in
    host | mipsel | asan | tsan)
        bash scripts/build.sh "$stage"
        ctest --preset "$stage"
        ;;
    memcheck) bash scripts/memcheck.sh ;;
    fuzz) bash scripts/fuzz.sh ;;
    device-system) bash scripts/device-test.sh ;;
    esac
done
echo "=== all passed: ${stages[*]}"
