#!/bin/bash
# Builds the library and its tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
bash scripts/build.sh
ctest --test-dir "${KESTROVAL_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
