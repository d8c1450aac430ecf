#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The parameter service's benchmarks, as root (nothing is asserted; the
# figures are for reading):
#
#   scripts/bench-service.sh [GOOGLE-BENCHMARK-OPTIONS...]
#
# 1. Google Benchmark: kestroval_set of one record through kestrovald, of a
#    new value (stored durably, then published) and of the value it holds
#    (nothing stored), beside the stand-in service, which stores nothing;
#    and the service's start to ready with 60 parameters to publish.
# 2. strace: system calls and fsyncs per commit (the service's counts over
#    100 requests less its counts over none, divided by 100), the calls of
#    one commit in order, and the commit's own time from the service's side:
#    the sum of the times of its system calls on the store (strace -T),
#    median of $KESTROVAL_BENCH_COMMITS requests (100), and apart, that of
#    its flushes and that of its other calls, whose times are mostly
#    strace's own cost of stopping the service at each.
# 3. Whole processes side by side, taking turns in one run: `kestroval set
#    NAME=VALUE` through the service with a new value each run (a real
#    write) and with the value stored (a no-op), the floor (write-floor: the
#    same durable call from a C program that does only that, on a new
#    connection), and `fw_setenv NAME VALUE` on a file-backed redundant
#    environment (two copies) on the same file system as the store; medians
#    of $KESTROVAL_BENCH_RUNS runs (200) and their ratios.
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
    # shellcheck disable=SC2046 # pkg-config's words are separate flags
    cc -O2 -o "$work/write-floor" bench/startup/write_floor.c $(pkg-config --cflags --libs libsystemd)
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
for name in total fsync fdatasync openat write pwrite64 ftruncate renameat renameat2 rename fchown fchmod \
    unlinkat; do
    before=$(calls "$name" "$work/strace-0.txt")
    after=$(calls "$name" "$work/strace-100.txt")
    printf '%-10s %6.2f per commit\n' "$name" "$(echo "($after - $before) / 100" | bc -l)"
done

echo
echo "=== The calls of one commit, in order (strace -f of the running service)"
start_service
# Two changes first, so that both slots exist and the traced commit is an
# ordinary one (the first commit to each slot also creates its file).
kestroval set MODEL=warm-up-1
kestroval set MODEL=warm-up-2
strace -f -p "$service_pid" -o "$work/one-commit.txt" \
    -e trace=openat,write,pwrite64,ftruncate,fsync,fdatasync,rename,renameat,renameat2,unlinkat,fchown,fchmod,close,mkdirat &
tracer=$!
sleep 0.5
kestroval set MODEL=traced
sleep 0.5
kill -INT "$tracer"
wait "$tracer" || true
stop_service
grep -vE 'close\((0|1|2)\)|sendmsg|recvmsg|resumed>$' "$work/one-commit.txt" | sed -E 's/^[0-9]+ +//' | head -40

# usec: $EPOCHREALTIME in microseconds.
usec() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }
# median: of the numbers on stdin, one a line.
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%d\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo
commits=${KESTROVAL_BENCH_COMMITS:-100}
echo "=== The commit's own time, from the service's side (strace -T of its calls on the store; $commits requests)"
# Each request's window is the tool's run; the service's calls that name the
# store (-y shows each descriptor's path) within it are that commit's.
start_service strace -f -ttt -T -y -e trace=%desc,%file -o "$work/commit-times.txt" --
kestroval set MODEL=warm-up
windows=()
for i in $(seq "$commits"); do
    start=$(usec)
    kestroval set "MODEL=value $i"
    windows+=("$start $(usec)")
done
stop_service
printf '%s\n' "${windows[@]}" >"$work/commit-windows.txt"
awk -v store="$(realpath "$store")" -f bench/commit_time.awk "$work/commit-windows.txt" "$work/commit-times.txt" \
    >"$work/commit-sums.txt"
echo "commit of one record: median $(cut -d' ' -f1 "$work/commit-sums.txt" | median) us of system calls on the store" \
    "($(awk '$1 > 0' "$work/commit-sums.txt" | wc -l) of $commits requests seen)"
echo "  its flushes (fsync, fdatasync): median $(cut -d' ' -f2 "$work/commit-sums.txt" | median) us;" \
    "its $(cut -d' ' -f4 "$work/commit-sums.txt" | median) other calls: median $(cut -d' ' -f3 "$work/commit-sums.txt" | median) us," \
    "most of it strace's own stop at each call"

echo
echo "=== One durable write as a whole process, in turns: kestroval set (new value, stored value), the floor, fw_setenv"
runs=${KESTROVAL_BENCH_RUNS:-200}
fw=$work/fw-env
mkdir -p "$fw"
printf 'bootdelay=3\nMODEL=Kestrel 7\nBENCH=1\n' >"$fw/env.txt"
mkenvimage -r -s 0x4000 -o "$fw/env.a" "$fw/env.txt"
cp "$fw/env.a" "$fw/env.b"
printf '%s 0x0000 0x4000\n%s 0x0000 0x4000\n' "$fw/env.a" "$fw/env.b" >"$fw/fw_env.config"
start_service
# BENCH holds what the no-op writes; MODEL gets a new value from each real
# write, the tool's and the floor's.
kestroval set BENCH=1
real_us=() noop_us=() floor_us=() peer_us=()
for i in $(seq "$runs"); do
    start=$(usec)
    kestroval set "MODEL=value $i"
    real_us+=($(($(usec) - start)))
    start=$(usec)
    kestroval set BENCH=1
    noop_us+=($(($(usec) - start)))
    start=$(usec)
    "$work/write-floor" MODEL "floor $i"
    floor_us+=($(($(usec) - start)))
    start=$(usec)
    fw_setenv -c "$fw/fw_env.config" MODEL "value $i"
    peer_us+=($(($(usec) - start)))
done
stop_service
real=$(printf '%s\n' "${real_us[@]}" | median)
noop=$(printf '%s\n' "${noop_us[@]}" | median)
floor=$(printf '%s\n' "${floor_us[@]}" | median)
peer=$(printf '%s\n' "${peer_us[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "store and fw_setenv's environment: $(stat -f -c %T "$store") ($(df --output=source "$store" | tail -1))"
echo "kestroval set MODEL=<new value>   median ${real} us over $runs runs (a real write)"
echo "kestroval set BENCH=1 (stored)    median ${noop} us over $runs runs (a no-op)"
echo "write-floor MODEL <new value>     median ${floor} us over $runs runs (the same call, nothing else)"
echo "fw_setenv MODEL <new value>       median ${peer} us over $runs runs (two copies of 16 KiB, file-backed)"
echo "ratio real / fw_setenv:   $(ratio "$real" "$peer")"
echo "ratio no-op / fw_setenv:  $(ratio "$noop" "$peer")"
echo "ratio real / no-op:       $(ratio "$real" "$noop")"
echo "ratio real / floor:       $(ratio "$real" "$floor")"
echo "ratio floor / fw_setenv:  $(ratio "$floor" "$peer")"
