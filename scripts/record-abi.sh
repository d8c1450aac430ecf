#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Records the ABI of a built libkestroval as the baseline that abi_check
# compares every later build of that architecture with: the exported
# functions and the types they reach, without the build's paths.
#
#   scripts/record-abi.sh LIBRARY DEB_ARCH    # e.g. build/host/src/libkestroval.so.2.4.0 amd64
#
# writes abi/libkestroval-VERSION-DEB_ARCH.abi. A release records it once.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 LIBRARY DEB_ARCH" >&2; exit 2; }
library=$1 arch=$2
version=${library##*/libkestroval.so.}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: $library is not libkestroval.so.VERSION" >&2; exit 2; }
out=$(cd "$(dirname "$0")/.." && pwd)/abi/libkestroval-$version-$arch.abi
abi=$(abidw --no-comp-dir-path --short-locs --no-corpus-path --exported-interfaces-only "$library")
# The licence's line comes second: abidiff takes a file for an ABI only
# when it begins with its root element.
{
    echo "$abi" | head -n 1
    echo "  <!-- SPDX-License-Identifier: LGPL-2.1-or-later -->"
    echo "$abi" | tail -n +2
} >"$out"
echo "recorded ${out#$(pwd)/}"
