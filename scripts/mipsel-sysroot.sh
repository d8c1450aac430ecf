#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Prepares the sysroot of the mipsel build from Debian's packages: the C
# library, libgcc and libsystemd with everything libsystemd0 needs at run
# time, unpacked (never installed) into DIR. The mipsel packages are not
# installed beside the machine's own: that breaks whenever the two
# architectures' versions of a shared package differ. DIR/var/lib/dpkg is
# a dpkg database of those packages alone, for dpkg-shlibdeps of the
# package build (debian/rules): their symbols and shlibs files, and their
# files listed under DIR's own path, which is where dpkg-shlibdeps finds
# the libraries.
#
#   scripts/mipsel-sysroot.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
arch=mipsel
[ -f "$dir/.complete" ] && [ -f "$dir/var/lib/dpkg/status" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    [ "$(id -u)" -eq 0 ] || { echo "$0: run as root once to add the $arch architecture" >&2; exit 1; }
    dpkg --add-architecture "$arch"
    apt-get update -q
elif ! apt-cache show "libc6:$arch" >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || { echo "$0: run as root once to update the package lists" >&2; exit 1; }
    apt-get update -q
fi

# libsystemd0's run-time dependencies, followed to the end (libgcrypt20
# brings libgpg-error0, and so on); only Depends and Pre-Depends count.
wanted="libc6 libgcc-s1 libsystemd0 libsystemd-dev"
packages=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "libsystemd0:$arch" |
    awk '/^[a-z0-9]/ { print } /^ *(Pre)?Depends:/ { print $2 }' |
    sed "s/:$arch\$//; s/[<>]//g" | sort -u)
packages=$(printf '%s\n' $wanted $packages | sort -u)

downloads=$(mktemp -d)
chmod 755 "$downloads" # apt fetches as its own user
trap 'rm -rf "$downloads"' EXIT
(cd "$downloads" && apt-get download -q $(printf "%s:$arch " $packages))

rm -rf "$dir"
mkdir -p "$dir/var/lib/dpkg/info" "$dir/var/lib/dpkg/updates"
root=$(cd "$dir" && pwd)
# A database of dpkg's multiarch layout, which knows the architecture.
echo 1 >"$dir/var/lib/dpkg/info/format"
printf '%s\n' "$(dpkg --print-architecture)" "$arch" >"$dir/var/lib/dpkg/arch"
for deb in "$downloads"/*.deb; do
    dpkg-deb -x "$deb" "$dir"
    package=$(dpkg-deb -f "$deb" Package)
    # dpkg's own names: PACKAGE:ARCH for Multi-Arch: same, PACKAGE otherwise.
    name=$package
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" != same ] || name=$package:$arch
    control=$(mktemp -d)
    dpkg-deb -e "$deb" "$control"
    for file in symbols shlibs; do
        [ ! -f "$control/$file" ] || cp "$control/$file" "$dir/var/lib/dpkg/info/$name.$file"
    done
    rm -rf "$control"
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed "s|^\./|/|; s|/\$||; s|^/\$||; /^\$/d; s|^|$root|" \
        >"$dir/var/lib/dpkg/info/$name.list"
    { dpkg-deb -f "$deb" | sed '/^Package:/a Status: install ok installed'; echo; } >>"$dir/var/lib/dpkg/status"
done
# Absolute links inside the sysroot (such as libsystemd.so) point at the
# machine's own /lib; make them relative so they resolve inside it.
find "$dir" -type l -lname '/*' | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dir$target")" "$link"
done
printf '%s\n' $packages >"$dir/.complete"
echo "sysroot for $arch in $dir: $(echo $packages)"
