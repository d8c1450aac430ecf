#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The figures taken inside the booted device, one phase per boot; the host's
# driver (scripts/device-bench.sh) puts this script on its share as the
# script the device's test unit runs, and prints the table.
#
#   bench.sh install|measure
#
# Each figure is one line, "row - WHAT | FIGURE"; "FAIL - " lines say why a
# figure is missing. Nothing is asserted.
# The device's test unit runs it with sh.
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
set -u
share=/mnt/host
fw=/var/lib/kestroval-bench
runs=$(cat "$share/runs")
export LC_ALL=C

row() { echo "row - $1 | $2"; }
fail() { echo "FAIL - $1"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

phase_install() {
    dpkg -i "$share"/debs/*.deb "$share"/peer-debs/*.deb >/dev/null || fail "dpkg -i of the packages and the peer"
    install -m 0755 "$share/spawn-median" "$share/write-cost" /usr/local/bin/ || fail "installing the probes"
    # The 60 parameters, in the store and in the peer's environment (two
    # copies of 16 KiB, made on the host with mkenvimage).
    mkdir -p "$fw"
    cp "$share/env.a" "$share/env.b" "$fw/"
    printf '%s 0x0000 0x4000\n%s 0x0000 0x4000\n' "$fw/env.a" "$fw/env.b" >"$fw/fw_env.config"
    local args=()
    mapfile -t args <"$share/values"
    kestroval set "${args[@]}" || fail "setting the 60 parameters"
}

phase_measure() {
    local started ready count pid
    # At boot, from systemd's own timestamps: the main process's start to
    # its readiness (Type=notify), the store read and every file published.
    started=$(systemctl show -P ExecMainStartTimestampMonotonic kestrovald.service)
    ready=$(systemctl show -P ActiveEnterTimestampMonotonic kestrovald.service)
    count=$(find /run/libkestroval -maxdepth 1 -type f | wc -l)
    row "kestrovald start to ready at boot, $count parameters published (systemd's timestamps)" "$(ms $((ready - started)))"
    local times=()
    for _ in 1 2 3 4 5; do
        systemctl restart kestrovald.service
        started=$(systemctl show -P ExecMainStartTimestampMonotonic kestrovald.service)
        ready=$(systemctl show -P ActiveEnterTimestampMonotonic kestrovald.service)
        times+=($((ready - started)))
    done
    row "kestrovald start to ready, restarted on the idle device (median of 5)" \
        "$(ms "$(printf '%s\n' "${times[@]}" | median)")"

    local name=MODEL get_ours get_peer
    # spawn-median prints nothing when a run fails: no figure then, not 0.
    if { read -r get_ours && read -r get_peer; } < <(spawn-median "$runs" kestroval get "$name" -- \
        fw_printenv -c "$fw/fw_env.config" -n "$name"); then
        row "kestroval get $name, whole process (median of $runs)" "$(ms "$get_ours")"
        row "fw_printenv -n $name, whole process (median of $runs)" "$(ms "$get_peer")"
        row "ratio kestroval get / fw_printenv -n" "$(ratio "$get_ours" "$get_peer")"
    else
        fail "spawn-median"
    fi

    # Each run writes a new value (an unchanged one is not stored again),
    # the two tools taking turns.
    local i start ours=() peer=()
    for i in $(seq "$runs"); do
        start=$EPOCHREALTIME
        kestroval set "$name=value $i" || { fail "kestroval set"; break; }
        ours+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1e6 }')")
        start=$EPOCHREALTIME
        fw_setenv -c "$fw/fw_env.config" "$name" "value $i" || { fail "fw_setenv"; break; }
        peer+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1e6 }')")
    done
    local set_ours set_peer
    set_ours=$(printf '%s\n' "${ours[@]}" | median)
    set_peer=$(printf '%s\n' "${peer[@]}" | median)
    row "kestroval set $name=VALUE, whole process (median of $runs)" "$(ms "$set_ours")"
    row "fw_setenv $name VALUE, whole process (median of $runs)" "$(ms "$set_peer")"
    row "ratio kestroval set / fw_setenv" "$(ratio "$set_ours" "$set_peer")"

    local first later firsts=() laters=()
    for _ in $(seq 9); do
        read -r first later < <(write-cost 21) || { fail "write-cost"; break; }
        firsts+=("$first") laters+=("$later")
    done
    first=$(printf '%s\n' "${firsts[@]}" | median)
    later=$(printf '%s\n' "${laters[@]}" | median)
    row "kestroval_set BENCH=1 (unchanged, not stored): first write of a process (median of 9 processes)" "$(ms "$first")"
    row "kestroval_set BENCH=1: later writes of a process (median of 20 writes, of 9 processes)" "$(ms "$later")"
    row "ratio first / later write" "$(ratio "$first" "$later")"

    pid=$(systemctl show -P MainPID kestrovald.service)
    row "kestrovald resident memory, $count parameters (VmRSS)" \
        "$(awk '/^VmRSS:/ { print $2, "KiB" }' "/proc/$pid/status")"
    row "kestrovald private dirty memory (smaps_rollup)" \
        "$(awk '/^Private_Dirty:/ { print $2, "KiB" }' "/proc/$pid/smaps_rollup")"
}

case ${1:-} in
install) phase_install ;;
measure) phase_measure ;;
*) echo "usage: $0 install|measure" >&2; exit 2 ;;
esac
