#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The whole system on a booted device: the mipsel packages installed with
# dpkg on the emulated Debian system of device-image.sh, then checked from
# inside it, one boot per phase of tests/device/checks.sh. Every run starts
# from a fresh overlay on the cached base image.
#
#   scripts/device-test.sh
#
# The store on flash (tests/device/flash.sh) runs partly on a device of its
# own, booted beside the main one (each emulation takes one core), partly
# on the main one after its last phase.
#
# Prints each check's outcome and ends with "N passed, N failed, N skipped";
# the exit status is 1 when a check failed. Runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
bash scripts/install-deps.sh build cross device
. scripts/device-lib.sh
work=$PWD/build/device
share=$work/share
device_prepare "$work"
echo "image: $image (built once: $(cat "$image/build-time")); ready after $(($(date +%s) - started)) s"
cp tests/device/checks.sh tests/device/flash.sh "$share/"
with_service=false
compgen -G "$share/debs/kestroval-service_*.deb" >/dev/null && with_service=true
# The consumer checks that the header builds as strict C99; the writer
# streams requests in the flash rounds.
device_cc "$share/consumer" -std=c99 -pedantic-errors tests/device/consumer.c
device_cc "$share/writer" -std=c99 -pedantic-errors tests/device/writer.c

passed=0 failed=0 skipped=0
count() {
    case $1 in
    ok*) passed=$((passed + 1)) ;;
    FAIL*) failed=$((failed + 1)) ;;
    skip*) skipped=$((skipped + 1)) ;;
    esac
    echo "  $1"
}
# finish_vm DIR PID [unfinished]: waits for the device DIR to power off and
# reports its phase's checks; "unfinished" when the host itself cut the
# power.
finish_vm() {
    local dir=$1 pid=$2 status=0 line phase name
    phase=$(cat "$dir/share/phase")
    name=${phase// /+}
    wait "$pid" || status=$?
    if [ "$dir" = "$work" ]; then echo "--- $phase"; else echo "--- $phase (${dir#"$PWD"/})"; fi
    echo "  (qemu ran $(($(date +%s) - $(cat "$dir/started"))) s; console and output:" \
        "${dir#"$PWD"/}/{console,output}-$name.log)"
    [ "$status" -eq 0 ] || count "FAIL - qemu for $phase: exit status $status"
    cp "$dir/share/output" "$dir/output-$name.log" 2>/dev/null || true
    while IFS= read -r line; do
        case $line in ok* | FAIL* | skip* | info*) count "$line" ;; esac
    done < <(cat "$dir/share/output" 2>/dev/null)
    [ "${3:-}" = unfinished ] && return
    [ "$(cat "$dir/share/status" 2>/dev/null)" = 0 ] ||
        count "FAIL - phase $phase: exit status '$(cat "$dir/share/status" 2>/dev/null)'"
}

# The store on flash: UBI's power cuts and kill -9 on a device of its own,
# booted now, UBIFS's power cuts on the main device after its last phase
# (rounds of UBI's, UBIFS's and kill -9 each).
flash=$work/flash
if $with_service; then
    echo "0 20 0" >"$share/flash-rounds"
    mkdir "$flash"
    cp -a "$share" "$flash/"
    echo "20 0 3" >"$flash/share/flash-rounds"
    device_disk "$flash"
    device_boot "$flash" flash
    flash_vm=$vm
fi

# On the main device, a package of the image's own that carries a model's
# defaults, installed in the same dpkg run as the service: dpkg unpacks it
# before kestroval-service's postinst first starts the service, which must
# then find it.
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

    # And one of declarations, with the groups they name (made at unpack,
    # before any package of the run is configured and the service starts)
    # and the bus policy of the delegated group.
    tree=$work/schema-package
    mkdir -p "$tree/DEBIAN" "$tree/usr/lib/kestroval/schema.d" "$tree/usr/share/dbus-1/system.d"
    cp tests/device/schema.conf "$tree/usr/lib/kestroval/schema.d/50-device-test.conf"
    cp tests/device/devnet-policy.conf "$tree/usr/share/dbus-1/system.d/kestroval-device-devnet.conf"
    cat >"$tree/DEBIAN/control" <<EOF
Package: kestroval-device-schema
Version: 1.0
Architecture: all
Maintainer: kestroval developers <kestroval@localhost>
Description: the device test's declarations for kestrovald
EOF
    cat >"$tree/DEBIAN/preinst" <<'EOF'
#!/bin/sh
set -e
for group in devnet devwifi; do getent group "$group" >/dev/null || groupadd --system "$group"; done
EOF
    chmod 0755 "$tree/DEBIAN/preinst"
    dpkg-deb --root-owner-group -Zxz --build "$tree" "$share/debs/kestroval-device-schema_1.0_all.deb" >/dev/null
fi

device_boot "$work" install && finish_vm "$work" "$vm"
device_boot "$work" boot && finish_vm "$work" "$vm"
if $with_service; then
    # The power cut: qemu quits through its monitor in the middle of the
    # stream of writes, with no shutdown.
    device_boot "$work" reboot-then-crash -monitor unix:"$work/monitor",server=on,wait=off
    for _ in $(seq 600); do [ -e "$share/streaming" ] || ! kill -0 "$vm" 2>/dev/null && break; sleep 0.5; done
    sleep $((RANDOM % 3 + 1))
    echo quit | socat - UNIX-CONNECT:"$work/monitor" >/dev/null 2>&1 || true
    finish_vm "$work" "$vm" unfinished
    device_boot "$work" "after-crash flash" && finish_vm "$work" "$vm"
    finish_vm "$flash" "$flash_vm"
else
    count "skip - the reboot, the power cut and the store on flash: no kestroval-service package in this build"
fi

echo "device-system: stage took $(($(date +%s) - started)) s"
echo "device-system: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
