#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the Debian packages from the tree as Debian builds them: the orig
# tarball from git (the committed tree, with the changes of its tracked
# files that are not committed yet), the source package with dpkg-source,
# and the binary packages with dpkg-buildpackage, in OUT_DIR. With ARCH
# other than the build machine's, a cross build against SYSROOT
# (scripts/mipsel-sysroot.sh prepares it; nothing is fetched here).
#
#   scripts/build-packages.sh OUT_DIR [ARCH SYSROOT]
#
# The tests are not run (DEB_BUILD_OPTIONS=nocheck): the suite has stages of
# its own. OUT_DIR ends with the .orig.tar.xz, .dsc, .debian.tar.xz, and the
# .debs, .buildinfo and .changes of ARCH; OUT_DIR/kestroval-VERSION is the
# unpacked source the packages were built in.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 3 ] || { echo "usage: $0 OUT_DIR [ARCH SYSROOT]" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$1
arch=${2:-$(dpkg --print-architecture)}
sysroot=${3:-}
[ -z "$sysroot" ] || sysroot=$(cd "$sysroot" && pwd)
native=$(dpkg --print-architecture)

upstream=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${upstream%-*}
tree=$(git -C "$source_dir" stash create)
tree=${tree:-HEAD}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The orig tarball holds upstream's tree, without debian/.
git -C "$source_dir" archive --format=tar --prefix="kestroval-$upstream/" "$tree" -- . ':!debian' |
    xz -6 -T1 >"$out/kestroval_$upstream.orig.tar.xz"
tar -xJf "$out/kestroval_$upstream.orig.tar.xz" -C "$out"
git -C "$source_dir" archive --format=tar --prefix="kestroval-$upstream/" "$tree" -- debian | tar -x -C "$out"

cd "$out/kestroval-$upstream"
log=$out/build.log
dpkg-source -b . >"$log" 2>&1 || { cat "$log"; exit 1; }
export DEB_BUILD_OPTIONS=nocheck
if [ "$arch" = "$native" ]; then
    dpkg-buildpackage -us -uc -b >>"$log" 2>&1 || { tail -n 60 "$log"; exit 1; }
else
    [ -f "$sysroot/.complete" ] || { echo "$0: no sysroot in '$sysroot'" >&2; exit 1; }
    KESTROVAL_SYSROOT=$sysroot dpkg-buildpackage -us -uc -b -a"$arch" -Pnocheck,pkg.kestroval.sysroot \
        >>"$log" 2>&1 || { tail -n 60 "$log"; exit 1; }
fi
