#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build into a staging root, moves the root (the install must be
# relocatable), and builds and runs a consumer against it both ways: with
# pkg-config and with find_package; the installed tool and service, where
# the build has them, must run from there. For a cross build the staging root is a
# copy of the target's sysroot, as for a device image.
#
#   check-install.sh BUILD_DIR CC TOOLCHAIN_FILE|- SYSROOT|- MULTIARCH [QEMU]
set -euo pipefail
build=$1 cc=$2 toolchain=$3 sysroot=$4 multiarch=$5 qemu=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/installed"
[ "$sysroot" = - ] || cp -a "$sysroot/." "$work/installed/"
DESTDIR="$work/installed" cmake --install "$build" --component runtime >/dev/null
DESTDIR="$work/installed" cmake --install "$build" --component dev >/dev/null
DESTDIR="$work/installed" cmake --install "$build" --component tools >/dev/null
for component in service systemd sysvinit; do
    DESTDIR="$work/installed" cmake --install "$build" --component "$component" >/dev/null
done
mv "$work/installed" "$work/root"
root=$work/root
libdir=$root/usr/lib/$multiarch
for file in "$libdir/libkestroval.so.2.4.0" "$libdir/libkestroval.so.2" "$libdir/libkestroval.so" \
    "$root/usr/include/kestroval.h" "$libdir/pkgconfig/kestroval.pc" \
    "$libdir/cmake/kestroval/kestrovalConfig.cmake" "$libdir/cmake/kestroval/kestrovalConfigVersion.cmake"; do
    [ -e "$file" ] || { echo "FAIL: not installed: ${file#$root}"; exit 1; }
done

run() {
    if [ -z "$qemu" ]; then
        LD_LIBRARY_PATH=$libdir "$@"
    else
        "$qemu" -L "$root" "$@" # the root is the target's whole file system
    fi
}

if [ -f "$build/tools/kestroval" ]; then
    echo "--- the tool"
    for file in "$root/usr/bin/kestroval" "$root/usr/share/man/man1/kestroval.1"; do
        [ -e "$file" ] || { echo "FAIL: not installed: ${file#$root}"; exit 1; }
    done
    version=$(run "$root/usr/bin/kestroval" --version)
    [ "$version" = "kestroval 2.4.0" ] || { echo "FAIL: the installed tool says '$version'"; exit 1; }
    echo "$version"
fi

if [ -f "$build/service/kestrovald" ]; then
    echo "--- the service"
    for file in "$root/usr/sbin/kestrovald" "$root/usr/share/man/man8/kestrovald.8" \
        "$root/usr/lib/systemd/system/kestrovald.service" "$root/usr/lib/sysusers.d/kestroval.conf" \
        "$root/usr/share/dbus-1/system.d/com.vurn.KestrovalParameters1.conf" \
        "$root/usr/share/dbus-1/system-services/com.vurn.KestrovalParameters1.service" \
        "$root/usr/share/dbus-1/interfaces/com.vurn.KestrovalParameters1.xml"; do
        [ -e "$file" ] || { echo "FAIL: not installed: ${file#$root}"; exit 1; }
    done
    version=$(run "$root/usr/sbin/kestrovald" --version)
    [ "$version" = "kestrovald 2.4.0" ] || { echo "FAIL: the installed service says '$version'"; exit 1; }
    echo "$version"
fi

echo "--- pkg-config"
if [ "$sysroot" = - ]; then
    # kestroval.pc alone: a consumer needs no other package's files, and
    # links the library alone (it loads libsystemd itself, at run time).
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
    link_extra=()
else
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig:$root/usr/share/pkgconfig
    export PKG_CONFIG_SYSROOT_DIR=$root
    link_extra=(-Wl,-rpath-link,"$root/lib/$multiarch:$libdir")
fi
flags=$(pkg-config --cflags --libs kestroval)
echo "pkg-config --cflags --libs kestroval: $flags"
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror "$here/consumer/consumer.c" $flags \
    "${link_extra[@]}" -o "$work/consumer-pkgconfig"
run "$work/consumer-pkgconfig"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR

echo "--- find_package(kestroval 2.4 REQUIRED)"
configure=(-S "$here/consumer" -B "$work/consumer-build" -DCMAKE_C_COMPILER="$cc")
if [ "$toolchain" = - ]; then
    configure+=(-DCMAKE_PREFIX_PATH="$root/usr")
else
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKESTROVAL_SYSROOT="$root")
fi
cmake "${configure[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/consumer-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
grep -q "kestroval_DIR:PATH=$root/" "$work/consumer-build/CMakeCache.txt" ||
    { echo "FAIL: found another kestroval: $(grep kestroval_DIR "$work/consumer-build/CMakeCache.txt")"; exit 1; }
run "$work/consumer-build/consumer"
echo "install OK"
