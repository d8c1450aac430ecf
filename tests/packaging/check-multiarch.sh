#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The Multi-Arch: same packages, libkestroval2 and libkestroval-dev, of the
# build's target (in PACKAGES, from scripts/build-packages.sh) and of the
# build machine (made here from the same tree by its own compiler) install
# side by side: dpkg takes all four into a scratch root with a package
# database of its own, never the machine's. The files both architectures
# ship are the same bytes, so each is owned by both packages and stays
# while one of them is removed.
#
#   check-multiarch.sh SOURCE_DIR PACKAGES DEB_ARCH
set -u
source_dir=$1 packages=$2 arch=$3
[ "$(id -u)" -eq 0 ] || { echo "dpkg needs root to install into a scratch root: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
native=$(dpkg --print-architecture)
[ "$native" != "$arch" ] || { echo "FAIL: the build targets the build machine's own architecture"; exit 1; }

# The build machine's packages, from the same tree.
bash "$source_dir/scripts/build-packages.sh" "$work/$native" || exit 1

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --add-architecture "$arch"
debs=()
for a in "$native" "$arch"; do
    for package in libkestroval2 libkestroval-dev; do
        dir=$work/$a
        [ "$a" = "$native" ] || dir=$packages
        deb=$(echo "$dir/${package}_"*"_$a.deb")
        [ -f "$deb" ] || { fail "no $package for $a"; continue; }
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$package:$a is not Multi-Arch: same"
        debs+=("$deb")
    done
done
# The C library and libsystemd are not in the scratch root.
dpkg --root="$root" --force-depends --install "${debs[@]}" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "dpkg did not install both architectures side by side"; }
installed=$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}${binary:Package}\n' | LC_ALL=C sort | tr '\n' ' ')
expected=$(printf 'ii %s\n' "libkestroval-dev:$native" "libkestroval-dev:$arch" "libkestroval2:$native" \
    "libkestroval2:$arch" | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed: $installed"

for a in "$native" "$arch"; do
    multiarch=$(dpkg-architecture -a"$a" -qDEB_HOST_MULTIARCH 2>/dev/null)
    [ -f "$root/usr/lib/$multiarch/libkestroval.so.2.4.0" ] || fail "no library for $a in /usr/lib/$multiarch"
done
shared="/usr/include/kestroval.h /usr/share/man/man3/libkestroval.3.gz /usr/share/doc/libkestroval2/copyright
    /usr/share/doc/libkestroval-dev/changelog.Debian.gz /usr/share/lintian/overrides/libkestroval2
    /usr/share/man/man3/kestroval_get.3.gz"
for file in $shared; do
    owners=$(dpkg-query --root="$root" -S "$file" 2>&1)
    package=${owners%%:*}
    sorted=$(echo "${owners%: *}" | tr -d ' ' | tr ',' '\n' | LC_ALL=C sort | tr '\n' ' ')
    [ "$sorted" = "$(printf '%s\n' "$package:$native" "$package:$arch" | LC_ALL=C sort | tr '\n' ' ')" ] ||
        fail "$file is not owned by both architectures' $package: $owners"
done

# Removing one architecture keeps what the other still owns.
dpkg --root="$root" --remove "libkestroval-dev:$arch" "libkestroval2:$arch" >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; fail "dpkg did not remove the $arch packages"; }
for file in $shared; do
    [ -f "$root$file" ] || fail "removing the $arch packages took $file from the $native ones"
done
[ ! -e "$root/usr/lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)/libkestroval.so.2.4.0" ] ||
    fail "the $arch library stayed after its removal"

[ "$failures" -eq 0 ] && echo "Multi-Arch OK: libkestroval2 and libkestroval-dev for $native and $arch side by side"
exit $((failures > 0))
