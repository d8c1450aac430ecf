#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The parameter service's benchmarks, as root (nothing is asserted; the
# figures are for reading):
#
#   scripts/bench-service.sh [GOOGLE-BENCHMARK-OPTIONS...]
#
# 1. Google Benchmark: kestroval_set of one record through kestrovald (stored
#    durably, then published) beside the stand-in service, which stores
#    nothing; and the service's start to ready with 60 parameters to publish.
# 2. strace: system calls and fsyncs per commit (the service's counts over
#    100 requests less its counts over none, divided by 100), and the calls
#    of one commit in order.
# 3. Whole processes side by side: `kestroval set NAME=VALUE` through the
#    service against `fw_setenv NAME VALUE` on a file-backed redundant
#    environment (two copies), medians of $KESTROVAL_BENCH_RUNS runs (200).
# 4. Load: $KESTROVAL_LOAD_CLIENTS clients (16) at once through
#    kestroval_set, $KESTROVAL_LOAD_REQUESTS requests each (1,000), checked
#    for lost or doubled requests: requests per second, p50 and p99 latency.
#
# Stores and environments lie in build/host (on the disk the build is on), so
# fsync costs what it costs there; the bus, the service and /run are in a
# private mount namespace, as in the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/host
work=$PWD/$build/bench-service

if [ "${KESTROVAL_BENCH_SANDBOX:-}" != inside ]; then
    [ "$(id -u)" -eq 0 ] || { echo "bench-service.sh: run as root (the sandbox, strace)" >&2; exit 1; }
    bash scripts/install-deps.sh build bench
    bash scripts/build.sh host kestrovald_bench kestrovald_load_bench kestrovald kestroval_tool \
        kestroval-stand-in-service >/dev/null
    rm -rf "$work"
    mkdir -p "$work"
    echo "=== Google Benchmark (store in $build/bench-service/store)"
    KESTROVALD_BENCH_STORE=$work/store "$build/bench/kestrovald_bench" "$@" 2>"$work/bench.log"
    echo
    echo "=== Load: clients at once through kestroval_set (its own sandbox; store on tmpfs)"
    "$build/bench/kestrovald_load_bench" "${KESTROVAL_LOAD_CLIENTS:-16}" "${KESTROVAL_LOAD_REQUESTS:-1000}" \
        2>"$work/load.log" || { cat "$work/load.log" >&2; exit 1; }
    exec unshare --mount --propagation private env KESTROVAL_BENCH_SANDBOX=inside bash "$0"
fi

mount -t tmpfs bench-run /run
mkdir /run/dbus
"$build/tests/kestroval-stand-in-service" --bus-config >/run/dbus/bench-bus.conf
helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null || true' EXIT
exec {address}< <(exec dbus-daemon --config-file=/run/dbus/bench-bus.conf --nofork --nopidfile \
    --print-address=1 2>/run/dbus/daemon.log)
helpers+=($!)
read -r -u "$address" _ || { cat /run/dbus/daemon.log >&2; exit 1; }
PATH=$PWD/$build/tools:$PATH
store=$work/store

# Starts the service (behind the given command, if any) on an empty store,
# and returns once it owns its name.
service_pid=""
start_service() {
    rm -rf "$store"
    mkdir -p "$store"
    "$@" "$build/service/kestrovald" --store "$store" 2>>"$work/service.log" &
    service_pid=$!
    for _ in $(seq 200); do
        busctl --system status com.vurn.KestrovalParameters1 >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "bench-service.sh: the service did not start" >&2
    exit 1
}
stop_service() {
    # Behind strace the service is the tracer's child: the signal is for it.
    local target
    target=$(pgrep -P "$service_pid" -x kestrovald || echo "$service_pid")
    kill -TERM "$target"
    wait "$service_pid" || true
}

# calls NAME FILE: the count strace -c gave for one system call ("total" for
# all of them), 0 when it is not there.
calls() {
    awk -v name="$1" '$NF == name { n = ($5 ~ /^[0-9]+$/) ? $4 : $4 } END { print n + 0 }' "$2"
}

echo
echo "=== System calls per commit (strace -f -c of the service: 100 requests less none)"
for requests in 0 100; do
    start_service strace -f -c -o "$work/strace-$requests.txt" --
    for i in $(seq "$requests"); do kestroval set "MODEL=value $i"; done
    stop_service
done
for name in total fsync fdatasync openat write renameat renameat2 rename fchown fchmod unlinkat; do
    before=$(calls "$name" "$work/strace-0.txt")
    after=$(calls "$name" "$work/strace-100.txt")
    printf '%-10s %6.2f per commit\n' "$name" "$(echo "($after - $before) / 100" | bc -l)"
done

echo
echo "=== The calls of one commit, in order (strace -f of the running service)"
start_service
kestroval set MODEL=warm-up
strace -f -p "$service_pid" -o "$work/one-commit.txt" \
    -e trace=openat,write,fsync,fdatasync,rename,renameat,renameat2,unlinkat,fchown,fchmod,close,mkdirat &
tracer=$!
sleep 0.5
kestroval set MODEL=traced
sleep 0.5
kill -INT "$tracer"
wait "$tracer" || true
stop_service
grep -vE 'close\((0|1|2)\)|sendmsg|recvmsg|resumed>$' "$work/one-commit.txt" | sed -E 's/^[0-9]+ +//' | head -40

echo
echo "=== One durable write as a whole process: kestroval set (through kestrovald) vs fw_setenv"
runs=${KESTROVAL_BENCH_RUNS:-200}
fw=$work/fw-env
mkdir -p "$fw"
printf 'bootdelay=3\nMODEL=Kestrel 7\n' >"$fw/env.txt"
mkenvimage -r -s 0x4000 -o "$fw/env.a" "$fw/env.txt"
cp "$fw/env.a" "$fw/env.b"
printf '%s 0x0000 0x4000\n%s 0x0000 0x4000\n' "$fw/env.a" "$fw/env.b" >"$fw/fw_env.config"
start_service

# median_us COMMAND...: the median wall time of $runs runs, in microseconds.
median_us() {
    local times=() i start
    for i in $(seq "$runs"); do
        start=$EPOCHREALTIME
        "$@" "$i" >/dev/null
        times+=("$(echo "($EPOCHREALTIME - $start) * 1000000" | bc)")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%d\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
kestroval_set() { kestroval set "MODEL=value $1"; }
fw_set() { fw_setenv -c "$fw/fw_env.config" MODEL "value $1"; }
ours=$(median_us kestroval_set)
peer=$(median_us fw_set)
stop_service
echo "kestroval set MODEL=...  median ${ours} us over $runs runs (store: $(stat -f -c %T "$store"))"
echo "fw_setenv MODEL ...      median ${peer} us over $runs runs (two copies of 16 KiB, file-backed)"
echo "ratio kestroval/fw_setenv: $(echo "scale=2; $ours / $peer" | bc)"
