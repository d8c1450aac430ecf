#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The figures taken inside the booted device, one phase per boot; the host's
# driver (scripts/device-bench.sh) puts this script on its share as the
# script the device's test unit runs, and prints the table.
#
#   bench.sh "PHASE..."    (install, measure, broker)
#
# broker installs Debian's dbus-broker (from the share's broker-debs) as the
# system bus of the next boot.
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
usec() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }

# The commit's own time from the service's side, when the share brought
# strace: the sum of the times of the service's system calls on the store
# in each of 21 requests of a new value (strace -T; its own cost per call
# is in it), their median.
commit_time() {
    command -v strace >/dev/null || { fail "no strace: no commit time"; return; }
    local pid tracer i start windows=()
    pid=$(systemctl show -P MainPID kestrovald.service)
    strace -f -ttt -T -y -e trace=%desc,%file -p "$pid" -o /tmp/commit-trace.txt 2>/dev/null &
    tracer=$!
    sleep 2
    for i in $(seq 21); do
        start=$(usec)
        kestroval set "MODEL=traced $i" || { fail "kestroval set under strace"; break; }
        windows+=("$start $(usec)")
    done
    sleep 1
    kill -INT "$tracer"
    wait "$tracer"
    printf '%s\n' "${windows[@]}" >/tmp/commit-windows.txt
    row "the commit of one record, from the service's side: its system calls on the store (strace -T, median of 21)" \
        "$(ms "$(awk -v store=/var/lib/kestroval -f "$share/commit_time.awk" /tmp/commit-windows.txt /tmp/commit-trace.txt | median)")"
}

phase_install() {
    dpkg -i "$share"/debs/*.deb "$share"/peer-debs/*.deb >/dev/null || fail "dpkg -i of the packages and the peer"
    install -m 0755 "$share/spawn-median" "$share/write-cost" "$share/write-floor" /usr/local/bin/ ||
        fail "installing the probes"
    # The 60 parameters, in the store and in the peer's environment (two
    # copies of 16 KiB, made on the host with mkenvimage).
    mkdir -p "$fw"
    cp "$share/env.a" "$share/env.b" "$fw/"
    printf '%s 0x0000 0x4000\n%s 0x0000 0x4000\n' "$fw/env.a" "$fw/env.b" >"$fw/fw_env.config"
    local args=()
    mapfile -t args <"$share/values"
    kestroval set "${args[@]}" || fail "setting the 60 parameters"
    [ -z "$(ls "$share"/tool-debs/*.deb 2>/dev/null)" ] || dpkg -i "$share"/tool-debs/*.deb >/dev/null ||
        fail "dpkg -i of strace"
}

# Debian's dbus-broker as the system bus from the next boot on: the unit
# that answers to dbus.service is its.
phase_broker() {
    dpkg -i "$share"/broker-debs/*.deb >/dev/null || { fail "dpkg -i of dbus-broker"; return; }
    systemctl disable dbus-daemon.service >/dev/null 2>&1
    systemctl enable dbus-broker.service >/dev/null 2>&1 || fail "enabling dbus-broker"
}

phase_measure() {
    local started ready count pid
    row "the system bus (the unit that is dbus.service)" "$(systemctl show -P Id dbus.service)"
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

    # In turns, each run: the tool with a new value (a real write) and with
    # the value stored (BENCH=1: a no-op, nothing stored), the floor (the
    # same durable call from a program that does nothing else) and the peer,
    # whose environment is on the store's disk.
    local i start real=() noop=() floor=() peer=()
    for i in $(seq "$runs"); do
        start=$(usec)
        kestroval set "$name=value $i" || { fail "kestroval set"; break; }
        real+=($(($(usec) - start)))
        start=$(usec)
        kestroval set BENCH=1 || { fail "kestroval set BENCH=1"; break; }
        noop+=($(($(usec) - start)))
        start=$(usec)
        write-floor "$name" "floor $i" || { fail "write-floor"; break; }
        floor+=($(($(usec) - start)))
        start=$(usec)
        fw_setenv -c "$fw/fw_env.config" "$name" "value $i" || { fail "fw_setenv"; break; }
        peer+=($(($(usec) - start)))
    done
    local set_real set_noop set_floor set_peer
    set_real=$(printf '%s\n' "${real[@]}" | median)
    set_noop=$(printf '%s\n' "${noop[@]}" | median)
    set_floor=$(printf '%s\n' "${floor[@]}" | median)
    set_peer=$(printf '%s\n' "${peer[@]}" | median)
    row "kestroval set $name=VALUE, a new value each run (median of $runs)" "$(ms "$set_real")"
    row "kestroval set BENCH=1, the value stored: nothing stored (median of $runs)" "$(ms "$set_noop")"
    row "write-floor $name VALUE: the same durable call alone, a new connection (median of $runs)" "$(ms "$set_floor")"
    row "fw_setenv $name VALUE, on the store's disk (median of $runs)" "$(ms "$set_peer")"
    row "ratio kestroval set (new value) / fw_setenv" "$(ratio "$set_real" "$set_peer")"
    row "ratio kestroval set (value stored) / fw_setenv" "$(ratio "$set_noop" "$set_peer")"
    row "ratio kestroval set, new value / value stored" "$(ratio "$set_real" "$set_noop")"
    row "ratio kestroval set (new value) / write-floor" "$(ratio "$set_real" "$set_floor")"
    row "ratio write-floor / fw_setenv" "$(ratio "$set_floor" "$set_peer")"
    commit_time

    local first later firsts=() laters=() mode
    for mode in same new; do
        firsts=() laters=()
        for _ in $(seq 9); do
            read -r first later < <(write-cost 21 "$mode") || { fail "write-cost"; break; }
            firsts+=("$first") laters+=("$later")
        done
        first=$(printf '%s\n' "${firsts[@]}" | median)
        later=$(printf '%s\n' "${laters[@]}" | median)
        if [ "$mode" = same ]; then
            row "kestroval_set BENCH=1 (the value stored): first write of a process (median of 9 processes)" "$(ms "$first")"
            row "kestroval_set BENCH=1: later writes of a process (median of 20 writes, of 9 processes)" "$(ms "$later")"
            row "ratio first / later write, value stored" "$(ratio "$first" "$later")"
        else
            row "kestroval_set P60=VALUE (a new value): first write of a process (median of 9 processes)" "$(ms "$first")"
            row "kestroval_set P60=VALUE: later writes of a process (median of 20 writes, of 9 processes)" "$(ms "$later")"
            row "ratio first / later write, new value" "$(ratio "$first" "$later")"
        fi
    done

    pid=$(systemctl show -P MainPID kestrovald.service)
    row "kestrovald resident memory, $count parameters (VmRSS)" \
        "$(awk '/^VmRSS:/ { print $2, "KiB" }' "/proc/$pid/status")"
    row "kestrovald private dirty memory (smaps_rollup)" \
        "$(awk '/^Private_Dirty:/ { print $2, "KiB" }' "/proc/$pid/smaps_rollup")"
}

for phase in ${1:-}; do
    case $phase in
    install) phase_install ;;
    measure) phase_measure ;;
    broker) phase_broker ;;
    *) echo "usage: $0 \"install|measure|broker...\"" >&2; exit 2 ;;
    esac
done
