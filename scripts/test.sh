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
# booted, emulated Debian device and checks them there.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(host mipsel asan tsan memcheck fuzz device-system)
bash scripts/install-deps.sh build cross memcheck sanitize systemd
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
    *) echo "test.sh: unknown stage '$stage'" >&2; exit 2 ;;
    esac
done
echo "=== all passed: ${stages[*]}"
