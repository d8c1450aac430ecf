#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Configures, builds and installs the tree as an image build system does
# (Buildroot, Yocto): with a minimal toolchain file of its own that names
# the image's staging tree as CMAKE_SYSROOT and finds only there, pkg-config
# pointed at that tree, no presets, BUILD_TESTING=OFF, no network, and
# relative install folders given with -D and no type. GoogleTest and Google
# Benchmark are made unfindable. The files installed with DESTDIR must be
# exactly the files of the Debian packages in PACKAGES, less Debian's own
# (their /usr/share/doc and lintian overrides) and with the manual pages
# uncompressed, the unit in the folder given. A small consumer then builds
# against the staged tree, with find_package and with pkg-config.
#
#   check-image-build.sh SOURCE_DIR PACKAGES SYSROOT MULTIARCH CC CXX
set -u
source_dir=$1 packages=$2 sysroot=$3 multiarch=$4 cc=$5 cxx=$6
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v unshare >/dev/null && unshare -n true 2>/dev/null || { echo "unshare -n is not available: skipped"; exit 77; }

# The image's staging tree: the target's libraries (the sysroot) and the C
# library's development files of the cross compiler, where that compiler
# looks for them below a sysroot.
staging=$work/staging
cp -a "$sysroot" "$staging"
mkdir -p "$staging/usr"
cp -a "/usr/$multiarch" "$staging/usr/"

# What an image build's toolchain file says, and nothing of this project's.
cat >"$work/toolchain.cmake" <<EOT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_SYSROOT $staging)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,$staging/lib/$multiarch:$staging/usr/lib/$multiarch")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,$staging/lib/$multiarch:$staging/usr/lib/$multiarch")
EOT
export PKG_CONFIG_LIBDIR=$staging/usr/lib/$multiarch/pkgconfig:$staging/usr/share/pkgconfig
export PKG_CONFIG_SYSROOT_DIR=$staging
unit_dir=lib/systemd/system
unshare -n cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DKESTROVAL_SYSTEMD_UNIT_DIR="$unit_dir" \
    -DKESTROVAL_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
unshare -n cmake --build "$work/build" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; echo "FAIL: build"; exit 1; }
DESTDIR=$work/image unshare -n cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: install"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ ! -e "$work/build/tests" ] || fail "the tests were configured"
(cd "$work/build" && ctest -N >/dev/null 2>&1) || fail "ctest finds no test file: enable_testing() was not called"
for variable in CMAKE_INSTALL_LIBDIR KESTROVAL_SYSTEMD_UNIT_DIR; do
    grep -q "^$variable:PATH=[^/]" "$work/build/CMakeCache.txt" ||
        fail "$variable was made absolute: $(grep "^$variable:" "$work/build/CMakeCache.txt")"
done
grep -q '^KESTROVAL_LINK_RELRO:BOOL=OFF$' "$work/build/CMakeCache.txt" || fail "RELRO is on for MIPS"
file -L "$work/image/usr/lib/$multiarch/libkestroval.so.2" | grep -q 'MIPS' || fail "the installed library is not the device's"
readelf -l --wide "$work/image/usr/lib/$multiarch/libkestroval.so.2" | grep -q GNU_RELRO &&
    fail "the installed library has a RELRO segment"

# Files and links, as dpkg-deb lists them.
installed=$(cd "$work/image" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
packaged=$(for deb in "$packages"/*.deb; do
        case $deb in *-dbgsym_*) continue ;; esac
        dpkg-deb -c "$deb"
    done | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | grep -Ev '^usr/share/(doc|lintian)/' |
    sed "s|^lib/systemd/system/|usr/$unit_dir/|; s|^\(usr/share/man/.*\)\.gz$|\1|" | LC_ALL=C sort)
if [ "$installed" != "$packaged" ]; then
    diff <(echo "$packaged") <(echo "$installed") | sed 's/^</  only packaged:/; s/^>/  only installed:/' | grep only
    fail "the image build installs other files than the packages hold"
fi

# An image without either init system's files: the service without its
# unit and sysusers.d file, or without its init script and log rotation.
for init in SYSTEMD SYSVINIT; do
    unshare -n cmake -S "$source_dir" -B "$work/build" -DKESTROVAL_INSTALL_SYSTEMD=ON -DKESTROVAL_INSTALL_SYSVINIT=ON \
        -DKESTROVAL_INSTALL_$init=OFF >"$work/$init.log" 2>&1 &&
        DESTDIR=$work/image-$init unshare -n cmake --install "$work/build" >>"$work/$init.log" 2>&1 ||
        { tail -n 20 "$work/$init.log"; fail "no install with KESTROVAL_INSTALL_$init=OFF"; continue; }
    left=$(cd "$work/image-$init" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    case $init in
    SYSTEMD) gone="usr/$unit_dir/kestrovald.service usr/lib/sysusers.d/kestroval.conf" ;;
    SYSVINIT) gone="etc/init.d/kestrovald etc/logrotate.d/kestrovald" ;;
    esac
    [ "$left" = "$(echo "$installed" | grep -Fxv "$(echo $gone | tr ' ' '\n')")" ] ||
        fail "KESTROVAL_INSTALL_$init=OFF installs: $(comm -3 <(echo "$installed") <(echo "$left") | tr -d '\t' | tr '\n' ' ')"
done

# A consumer of the staged tree, both ways.
cp -a "$work/image/." "$staging/"
export PKG_CONFIG_LIBDIR=$staging/usr/lib/$multiarch/pkgconfig
# shellcheck disable=SC2046
"$cc" --sysroot="$staging" -march=mips32r2 -std=c99 -pedantic-errors -Wall -Wextra -Werror \
    "$here/consumer/consumer.c" $(pkg-config --cflags --libs kestroval) -o "$work/consumer-pkgconfig" ||
    fail "a consumer does not build with pkg-config against the staged tree"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
unshare -n cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    >"$work/consumer.log" 2>&1 && unshare -n cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "a consumer does not build with find_package against the staged tree"; }
[ ! -f "$work/consumer/consumer" ] || file "$work/consumer/consumer" | grep -q MIPS ||
    fail "the consumer is not the device's"

[ "$failures" -eq 0 ] && echo "image build OK: $(echo "$installed" | wc -l) files, as the packages hold them, the unit in /usr/$unit_dir"
exit $((failures > 0))
