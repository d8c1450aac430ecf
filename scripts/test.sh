#!/bin/bash
# Builds the library and its tests for the host and for the device, and runs
# every suite: the device's under qemu-mipsel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build cross
for preset in host mipsel; do
    echo "=== $preset"
    bash scripts/build.sh "$preset"
    ctest --preset "$preset"
done
