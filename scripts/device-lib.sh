# SPDX-License-Identifier: LGPL-2.1-or-later
# shellcheck shell=bash
# What the booted device's test and benchmark share, sourced by
# device-test.sh and device-bench.sh from the repository's top folder: the
# image, the mipsel packages, programs built against them and the boots.
#
# A device is a folder: share/ (the host's 9p share: the packages, the
# script its test unit runs, the phase) and disk.qcow2 (its overlay on the
# image); each boot's console goes to console-PHASE.log beside them.

# device_prepare DIR: the image (in $image, built while the mipsel packages
# build: the emulation takes one core) and the device DIR with the packages
# in its share; $stage: the sysroot with the runtime and -dev packages
# unpacked over it, as a device's developer builds.
device_prepare() {
    local dir=$1 deb image_out image_status=0 image_pid
    image_out=$(mktemp)
    bash scripts/device-image.sh >"$image_out" &
    image_pid=$!
    # Each step says when it fails: a caller may run this where set -e is
    # off (on the left of ||).
    bash scripts/build.sh mipsel || return 1
    bash scripts/build-packages.sh build/mipsel/packages mipsel build/mipsel/sysroot || return 1
    wait "$image_pid" || image_status=$?
    image=$(cat "$image_out")
    rm -f "$image_out"
    [ "$image_status" -eq 0 ] && [ -f "$image/rootfs.img" ] || { echo "device: no image" >&2; return 1; }
    rm -rf "$dir"
    mkdir -p "$dir/share/debs" || return 1
    # The packages the device installs; not their debug information.
    for deb in build/mipsel/packages/*_mipsel.deb; do
        case $deb in *-dbgsym_*) ;; *) cp "$deb" "$dir/share/debs/" || return 1 ;; esac
    done
    stage=$dir/stage
    cp -a build/mipsel/sysroot "$stage" || return 1
    for deb in "$dir"/share/debs/libkestroval2_*.deb "$dir"/share/debs/libkestroval-dev_*.deb; do
        dpkg-deb -x "$deb" "$stage" || return 1
    done
    device_disk "$dir"
}

# device_disk DIR: a fresh overlay for the device DIR.
device_disk() {
    qemu-img create -q -f qcow2 -F raw -b "$image/rootfs.img" "$1/disk.qcow2"
}

# device_cc OUTPUT SOURCE|FLAG...: a C program for the device, built against
# the packages in the stage (kestroval's flags from its pkg-config file).
device_cc() {
    local output=$1 multiarch=mipsel-linux-gnu flags
    shift
    flags=$(PKG_CONFIG_SYSROOT_DIR=$stage \
        PKG_CONFIG_LIBDIR=$stage/usr/lib/$multiarch/pkgconfig:$stage/usr/share/pkgconfig \
        pkg-config --cflags --libs kestroval)
    # shellcheck disable=SC2086
    $multiarch-gcc -march=mips32r2 -Wall -Wextra -Werror -O2 "$@" $flags \
        -Wl,-rpath-link,"$stage/lib/$multiarch:$stage/usr/lib/$multiarch" -o "$output"
}

# device_boot DIR PHASE [QEMU_OPTION...]: boots the device DIR in the
# background (its pid in $vm), its test unit to run PHASE (one word or
# several, run in one boot).
device_boot() {
    local dir=$1 phase=$2
    shift 2
    echo "$phase" >"$dir/share/phase"
    rm -f "$dir/share/output" "$dir/share/status"
    date +%s >"$dir/started"
    timeout 1200 scripts/device-qemu.sh "$image" "" -drive file="$dir/disk.qcow2",if=virtio,format=qcow2 \
        -virtfs local,path="$dir/share",mount_tag=host,security_model=none,id=host "$@" \
        >"$dir/console-${phase// /+}.log" 2>&1 &
    # shellcheck disable=SC2034 # for the caller
    vm=$!
}
