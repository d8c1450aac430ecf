#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The whole system on a booted device: the mipsel packages installed with
# dpkg on the emulated Debian system of device-image.sh, then checked from
# inside it, one boot per phase of tests/device/checks.sh. Every run starts
# from a fresh overlay on the cached base image.
#
#   scripts/device-test.sh
#
# Prints each check's outcome and ends with "N passed, N failed, N skipped";
# the exit status is 1 when a check failed. Runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
bash scripts/install-deps.sh build cross device
image=$(bash scripts/device-image.sh)
echo "image: $image (built once: $(cat "$image/build-time")); ready after $(($(date +%s) - started)) s"

bash scripts/build.sh mipsel
packages=build/mipsel/packages
rm -rf "$packages"
cpack --config build/mipsel/CPackConfig.cmake >build/mipsel/cpack.log 2>&1 || { cat build/mipsel/cpack.log; exit 1; }

work=$PWD/build/device
share=$work/share
rm -rf "$work"
mkdir -p "$share/debs"
cp "$packages"/*.deb "$share/debs/"
cp tests/device/checks.sh "$share/"
with_service=false
compgen -G "$share/debs/kestroval-service_*.deb" >/dev/null && with_service=true
# A package of the image's own that carries a model's defaults, installed in
# the same dpkg run as the service: dpkg unpacks it before kestroval-service's
# postinst first starts the service, which must then find it.
if $with_service; then
    tree=$work/defaults-package
    mkdir -p "$tree/DEBIAN" "$tree/usr/lib/kestroval/defaults.d"
    cp tests/device/defaults.conf "$tree/usr/lib/kestroval/defaults.d/50-device-test.conf"
    cat >"$tree/DEBIAN/control" <<EOF
Package: kestroval-device-defaults
Version: 1.0
Architecture: all
Maintainer: kestroval developers <kestroval@localhost>
Description: the device test's model defaults for kestrovald
EOF
    dpkg-deb --root-owner-group -Zxz --build "$tree" "$share/debs/kestroval-device-defaults_1.0_all.deb" >/dev/null
fi

# The consumer, built as a device's developer builds: against the -dev and
# runtime packages unpacked over the device's libraries.
stage=$work/stage
cp -a build/mipsel/sysroot "$stage"
for deb in "$share"/debs/libkestroval2_*.deb "$share"/debs/libkestroval-dev_*.deb; do dpkg-deb -x "$deb" "$stage"; done
multiarch=mipsel-linux-gnu
flags=$(PKG_CONFIG_SYSROOT_DIR=$stage \
    PKG_CONFIG_LIBDIR=$stage/usr/lib/$multiarch/pkgconfig:$stage/usr/share/pkgconfig \
    pkg-config --cflags --libs kestroval)
# shellcheck disable=SC2086
$multiarch-gcc -march=mips32r2 -std=c99 -pedantic-errors -Wall -Wextra -Werror tests/device/consumer.c $flags \
    -Wl,-rpath-link,"$stage/lib/$multiarch:$stage/usr/lib/$multiarch" -o "$share/consumer"

qemu-img create -q -f qcow2 -F raw -b "$image/rootfs.img" "$work/disk.qcow2"

passed=0 failed=0 skipped=0
count() {
    case $1 in
    ok*) passed=$((passed + 1)) ;;
    FAIL*) failed=$((failed + 1)) ;;
    skip*) skipped=$((skipped + 1)) ;;
    esac
    echo "  $1"
}
# start_vm PHASE [QEMU_OPTION...]: boots the device on the overlay, with the
# share that tells its test unit to run PHASE.
start_vm() {
    phase=$1
    shift
    echo "--- $phase"
    echo "$phase" >"$share/phase"
    rm -f "$share/output" "$share/status"
    vm_started=$(date +%s)
    timeout 1200 scripts/device-qemu.sh "$image" "" -drive file="$work/disk.qcow2",if=virtio,format=qcow2 \
        -virtfs local,path="$share",mount_tag=host,security_model=none,id=host "$@" \
        >"$work/console-$phase.log" 2>&1 &
    vm=$!
}
# finish_vm [unfinished]: waits for the device to power off and reports the
# phase's checks; "unfinished" when the host itself cut the power.
finish_vm() {
    local status=0 line
    wait "$vm" || status=$?
    echo "  (qemu ran $(($(date +%s) - vm_started)) s; console and output: ${work#"$PWD"/}/{console,output}-$phase.log)"
    [ "$status" -eq 0 ] || count "FAIL - qemu for $phase: exit status $status"
    cp "$share/output" "$work/output-$phase.log" 2>/dev/null || true
    while IFS= read -r line; do
        case $line in ok* | FAIL* | skip* | info*) count "$line" ;; esac
    done < <(cat "$share/output" 2>/dev/null)
    [ "${1:-}" = unfinished ] && return
    [ "$(cat "$share/status" 2>/dev/null)" = 0 ] ||
        count "FAIL - phase $phase: exit status '$(cat "$share/status" 2>/dev/null)'"
}

start_vm install && finish_vm
start_vm boot && finish_vm
if $with_service; then
    # The power cut: qemu quits through its monitor in the middle of the
    # stream of writes, with no shutdown.
    start_vm reboot-then-crash -monitor unix:"$work/monitor",server=on,wait=off
    for _ in $(seq 600); do [ -e "$share/streaming" ] || ! kill -0 "$vm" 2>/dev/null && break; sleep 0.5; done
    sleep $((RANDOM % 3 + 1))
    echo quit | socat - UNIX-CONNECT:"$work/monitor" >/dev/null 2>&1 || true
    finish_vm unfinished
    start_vm after-crash && finish_vm
else
    count "skip - the reboot and the power cut: no kestroval-service package in this build"
fi

echo "device-system: stage took $(($(date +%s) - started)) s"
echo "device-system: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
