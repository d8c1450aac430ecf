#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Figures taken on the booted device (outside CI; nothing is asserted): the
# image of device-image.sh with the mipsel packages installed, two boots on
# an overlay of the benchmark's own, then a table (Markdown) of
#
#   - kestrovald's start to ready at boot with 60 parameters to publish,
#     from systemd's own timestamps;
#   - whole-process medians, as ratios taken in one run: `kestroval get
#     NAME` against `fw_printenv -n NAME`; `kestroval set NAME=VALUE` of a
#     new value (a real write) and of the value stored (a no-op), the
#     floor (write-floor: the same durable call alone, on a new
#     connection) and `fw_setenv NAME VALUE` (Debian's mipsel
#     libubootenv-tool, installed on this overlay only, on a file-backed
#     redundant environment of the same 60 values on the store's disk),
#     taking turns;
#   - the commit's own time from the service's side (strace -T of its
#     calls on the store; Debian's mipsel strace, on this overlay only);
#   - the first kestroval_set of a process against the later ones, of the
#     value stored and of a new value;
#   - kestrovald's resident memory with 60 parameters;
#   - the stripped sizes of the library, the tool and the service.
#
#   scripts/device-bench.sh [--runs N] [--bus dbus-broker]   (as root; N: 101)
#
# --bus dbus-broker takes the figures again on the next boot with Debian's
# dbus-broker as the system bus (on this overlay only), and prints them in
# a column beside those on dbus-daemon.
#
# The device is emulated (qemu-system-mipsel, one core): its times are
# those of the emulation, slower than a device's; the ratios compare like
# with like.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=101
bus=dbus-daemon
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --bus)
        case $2 in dbus-daemon | dbus-broker) bus=$2 ;; *) echo "$0: --bus dbus-daemon|dbus-broker" >&2; exit 2 ;; esac
        shift 2
        ;;
    *) echo "usage: $0 [--runs N] [--bus dbus-broker]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "device-bench.sh: run as root (the image, dpkg)" >&2; exit 1; }
bash scripts/install-deps.sh build cross device bench
. scripts/device-lib.sh
work=$PWD/build/device-bench
share=$work/share
mkdir -p build
device_prepare "$work" >"$work.log" 2>&1 || { tail -n 30 "$work.log"; exit 1; }
# The device's test unit runs the share's checks.sh: here, the benchmark.
cp tests/device/bench.sh "$share/checks.sh"
echo "$runs" >"$share/runs"
device_cc "$share/spawn-median" -Wl,--as-needed bench/startup/spawn_median.c
device_cc "$share/write-cost" bench/startup/write_cost.c
device_cc "$share/write-floor" bench/startup/write_floor.c -lsystemd
cp bench/commit_time.awk "$share/"

# The peer, for this overlay alone.
mkdir -p "$share/peer-debs"
chmod 755 "$work" "$share" "$share/peer-debs" # apt fetches as its own user
(cd "$share/peer-debs" && apt-get download -q libubootenv-tool:mipsel libubootenv0.1:mipsel >/dev/null)
mkdir -p "$share/tool-debs"
chmod 755 "$share/tool-debs"
(cd "$share/tool-debs" && apt-get download -q strace:mipsel >/dev/null)
if [ "$bus" = dbus-broker ]; then
    # With what it needs beyond the image's own packages.
    mkdir -p "$share/broker-debs"
    chmod 755 "$share/broker-debs"
    (cd "$share/broker-debs" && apt-get download -q dbus-broker:mipsel libapparmor1:mipsel libaudit1:mipsel \
        libaudit-common libcap-ng0:mipsel >/dev/null)
fi

# The 60 parameters, and the peer's environment of the same values: two
# copies of 16 KiB.
# BENCH holds already what write-cost writes: no write is stored, and the
# first one differs from the later ones by the process's first use of the
# bus library alone.
{
    echo HWID=7d4.1
    echo "MODEL=Kestrel 7"
    echo BENCH=1
    for i in $(seq 4 60); do printf 'P%02d=value of parameter %02d\n' "$i" "$i"; done
} >"$share/values"
mkenvimage -r -s 0x4000 -o "$share/env.a" "$share/values"
cp "$share/env.a" "$share/env.b"

# Each boot's rows: labels in order, and each bus's figure for a label.
labels=()
declare -A figures
phases=(install measure)
[ "$bus" = dbus-daemon ] || phases=(install "measure broker" measure)
boot=0
for phase in "${phases[@]}"; do
    boot=$((boot + 1))
    column=dbus-daemon
    [ "$boot" -lt 3 ] || column=dbus-broker
    device_boot "$work" "$phase"
    log=console-${phase// /+}
    wait "$vm" || { echo "device-bench.sh: qemu failed in $phase (see ${work#"$PWD"/}/$log.log)" >&2; exit 1; }
    cp "$share/output" "$work/output-$boot.log"
    if grep '^FAIL' "$share/output" >&2 || [ "$(cat "$share/status" 2>/dev/null)" != 0 ]; then
        echo "device-bench.sh: $phase failed (see ${work#"$PWD"/}/output-$boot.log)" >&2
        exit 1
    fi
    while IFS= read -r line; do
        line=${line#row - }
        label=${line% | *}
        [ -n "${figures[$label,dbus-daemon]+set}${figures[$label,dbus-broker]+set}" ] || labels+=("$label")
        figures[$label,$column]=${line##* | }
    done < <(grep '^row - ' "$share/output")
done

# Stripped, as a device's image would hold them.
for file in src/libkestroval.so.2 tools/kestroval service/kestrovald; do
    mipsel-linux-gnu-strip --strip-all -o "$work/stripped" "build/mipsel/$file"
    label="stripped size of ${file##*/} (mipsel)"
    labels+=("$label")
    figures[$label,dbus-daemon]="$(stat -c %s "$work/stripped") bytes"
done

title="on the emulated device (Malta, MIPS32r2 24Kf, 256 MiB; $runs runs a median)"
if [ "$bus" = dbus-daemon ]; then
    echo "| $title | figure |"
    echo "|---|---|"
    for label in "${labels[@]}"; do echo "| $label | ${figures[$label,dbus-daemon]} |"; done
else
    echo "| $title | dbus-daemon | dbus-broker |"
    echo "|---|---|---|"
    for label in "${labels[@]}"; do
        echo "| $label | ${figures[$label,dbus-daemon]:-} | ${figures[$label,dbus-broker]:-${figures[$label,dbus-daemon]}} |"
    done
fi
