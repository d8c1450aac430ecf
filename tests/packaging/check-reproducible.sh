#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The packages are reproducible: built a second time from the same tree in
# another folder, of another length, every .deb of PACKAGES (from
# scripts/build-packages.sh) comes out the same, byte for byte. The time
# stamps come from debian/changelog (SOURCE_DATE_EPOCH), and no binary
# names the folder it was built in.
#
#   check-reproducible.sh SOURCE_DIR PACKAGES WORK_DIR [ARCH SYSROOT]
set -u
source_dir=$1 packages=$2 work=$3
shift 3
second=$work/second-build/at/another/path
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/build-packages.sh" "$second" "$@" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
first=$(cd "$packages" && ls -- *.deb | LC_ALL=C sort)
[ -n "$first" ] || { echo "FAIL: no packages in $packages"; exit 1; }
[ "$first" = "$(cd "$second" && ls -- *.deb | LC_ALL=C sort)" ] ||
    fail "the second build made other packages: $(cd "$second" && ls -- *.deb | tr '\n' ' ')"
for deb in $first; do
    if cmp -s "$packages/$deb" "$second/$deb"; then
        echo "same: $deb ($(stat -c %s "$packages/$deb") bytes)"
    else
        fail "$deb differs between $packages and $second"
        # What differs, member by member, for the log.
        for side in "$packages" "$second"; do
            mkdir -p "$work/diff/${side//\//_}"
            dpkg-deb -R "$side/$deb" "$work/diff/${side//\//_}/${deb%.deb}"
        done
        diff -r --no-dereference "$work/diff/${packages//\//_}/${deb%.deb}" "$work/diff/${second//\//_}/${deb%.deb}" | head -n 5
    fi
done
[ "$failures" -eq 0 ] && echo "reproducible: $(echo "$first" | wc -l) packages the same byte for byte, built in $packages and in $second"
exit $((failures > 0))
