#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Configures, builds and installs the tree as an image build system does
# (Buildroot, Yocto): with a toolchain file of its own, pkg-config pointed
# at its sysroot, no presets, no tests, and its own systemd unit folder;
# GoogleTest and Google Benchmark are made unfindable. The files installed
# with DESTDIR must be exactly the files of the build's Debian packages,
# less Debian's own (the packages' /usr/share/doc and lintian overrides),
# with the unit in the folder given.
#
#   check-image-build.sh SOURCE_DIR BUILD_DIR SYSROOT MULTIARCH CC CXX
set -u
source_dir=$1 build=$2 sysroot=$3 multiarch=$4 cc=$5 cxx=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What an image build's toolchain file says, and nothing of this project's.
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")
set(CMAKE_FIND_ROOT_PATH $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,$sysroot/lib/$multiarch:$sysroot/usr/lib/$multiarch")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,$sysroot/lib/$multiarch:$sysroot/usr/lib/$multiarch")
EOF
unit_dir=/lib/systemd/system
export PKG_CONFIG_LIBDIR=$sysroot/usr/lib/$multiarch/pkgconfig:$sysroot/usr/share/pkgconfig
export PKG_CONFIG_SYSROOT_DIR=$sysroot
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DKESTROVAL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DKESTROVAL_SYSTEMD_UNIT_DIR="$unit_dir" \
    -DKESTROVAL_GTEST_SOURCE_DIR=/nonexistent -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; echo "FAIL: build"; exit 1; }
DESTDIR=$work/image cmake --install "$work/build" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: install"; exit 1; }
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ ! -e "$work/build/tests" ] || fail "the tests were configured"
file -L "$work/image/usr/lib/$multiarch/libkestroval.so.2" | grep -q 'MIPS' || fail "the installed library is not the device's"

# Files and links, as dpkg-deb lists them.
installed=$(cd "$work/image" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
packaged=$(for deb in "$work/packages"/*.deb; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ { print $6 }' |
    sed 's|^\./||' | grep -Ev '^usr/share/(doc|lintian)/' |
    sed "s|^usr/lib/systemd/system/|${unit_dir#/}/|" | LC_ALL=C sort)
if [ "$installed" != "$packaged" ]; then
    diff <(echo "$packaged") <(echo "$installed") | sed 's/^</  only packaged:/; s/^>/  only installed:/' | grep only
    fail "the image build installs other files than the packages hold"
fi

[ "$failures" -eq 0 ] && echo "image build OK: $(echo "$installed" | wc -l) files, as the packages hold them, the unit in $unit_dir"
exit $((failures > 0))
