#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Whole-process costs of a program that uses the library, side by side in
# one run, as medians of many runs (as root, in a private mount namespace
# with its own /run; nothing outside it is touched):
#
#   - a program that reads one parameter through the library, against the
#     same read written against the C library alone: time, and private
#     dirty and resident memory (/proc/PID/smaps_rollup) once it has read;
#   - `kestroval get NAME` against `fw_printenv -n NAME` of a file-backed,
#     redundant environment (two copies) holding the same few values;
#   - the first write of a process, against the writes after it.
#
#   scripts/bench-startup.sh [--runs N] [--before REV] [host|mipsel]
#
# --before REV builds that revision of this repository too (from `git
# archive`, in a temporary directory) and measures it beside this tree.
# mipsel runs every program of the device under qemu-mipsel, with its
# peer unpacked from Debian's mipsel packages; the bus and the stand-in
# service run on the host either way.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=31
before=""
target=host
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    host | mipsel) target=$1; shift ;;
    *) echo "usage: $0 [--runs N] [--before REV] [host|mipsel]" >&2; exit 2 ;;
    esac
done

if [ "${KESTROVAL_BENCH_SANDBOX:-}" != inside ]; then
    groups=(build bench)
    [ "$target" = host ] || groups+=(cross)
    bash scripts/install-deps.sh "${groups[@]}"
    bash scripts/build.sh host kestroval kestroval_tool kestroval-stand-in-service >/dev/null
    [ "$target" = host ] || bash scripts/build.sh mipsel kestroval kestroval_tool >/dev/null
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export KESTROVAL_BENCH_WORK=$work

    if [ "$target" = host ]; then
        cc=(cc) run_prefix="" sysroot_flags=()
    else
        sysroot=$PWD/build/mipsel/sysroot
        cc=(mipsel-linux-gnu-gcc -march=mips32r2)
        sysroot_flags=(-Wl,-rpath-link,"$sysroot/lib/mipsel-linux-gnu:$sysroot/usr/lib/mipsel-linux-gnu")
        run_prefix="qemu-mipsel -L $sysroot"
    fi

    # The same programs against each build of the library.
    builds=(after:"$PWD/build/$target")
    if [ -n "$before" ]; then
        mkdir "$work/before-src"
        git archive "$before" | tar -x -C "$work/before-src"
        configure=(-S "$work/before-src" -B "$work/before" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DKESTROVAL_BUILD_TESTS=OFF -DKESTROVAL_BUILD_EXAMPLES=OFF)
        [ "$target" = host ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$work/before-src/cmake/mipsel-linux-gnu.cmake"
            -DKESTROVAL_SYSROOT="$sysroot")
        cmake "${configure[@]}" >"$work/before.log"
        cmake --build "$work/before" --target kestroval kestroval_tool >>"$work/before.log"
        builds=(before:"$work/before" "${builds[@]}")
    fi
    mkdir "$work/bin"
    cc -O2 -o "$work/bin/spawn-median" bench/startup/spawn_median.c
    "${cc[@]}" -O2 -o "$work/bin/read-one-libc" bench/startup/read_one_libc.c
    for build in "${builds[@]}"; do
        name=${build%%:*} dir=${build#*:}
        for program in read_one write_cost; do
            "${cc[@]}" -O2 -Iinclude -o "$work/bin/${program//_/-}-$name" "bench/startup/$program.c" \
                -L"$dir/src" -lkestroval -Wl,-rpath,"$dir/src" "${sysroot_flags[@]}"
        done
        ln -s "$dir/tools/kestroval" "$work/bin/kestroval-$name"
    done
    echo "${builds[*]%%:*}" >"$work/builds"
    echo "$run_prefix" >"$work/run-prefix"

    # The peer: Debian's fw_printenv, and for the device its mipsel build.
    if [ "$target" = host ]; then
        echo fw_printenv >"$work/peer"
    else
        peer=build/mipsel/bench-peer
        if [ ! -x "$peer/usr/bin/fw_printenv" ]; then
            mkdir -p "$work/debs" && chmod 755 "$work" "$work/debs" # apt fetches as its own user
            (cd "$work/debs" && apt-get download -q libubootenv-tool:mipsel libubootenv0.1:mipsel zlib1g:mipsel >/dev/null)
            rm -rf "$peer" && mkdir -p "$peer"
            for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$peer"; done
        fi
        peer=$(realpath "$peer")
        echo "$run_prefix -E LD_LIBRARY_PATH=$peer/lib/mipsel-linux-gnu:$peer/usr/lib/mipsel-linux-gnu $peer/usr/bin/fw_printenv" >"$work/peer"
    fi

    unshare_as=()
    [ "$(id -u)" -eq 0 ] || unshare_as=(--map-root-user)
    status=0
    unshare "${unshare_as[@]}" --mount --propagation private \
        env KESTROVAL_BENCH_SANDBOX=inside bash "$0" --runs "$runs" "$target" || status=$?
    exit $status
fi

# Inside the sandbox.
work=$KESTROVAL_BENCH_WORK
bin=$work/bin
read -r -a builds <"$work/builds"
read -r -a run_prefix <"$work/run-prefix" || true
read -r -a peer <"$work/peer"
mount -t tmpfs bench-run /run
mkdir /run/libkestroval /run/dbus /run/env
values=(HWID=7d4.1 MODEL='Kestrel 7' REGION=eu-west MAC=00:1b:44:11:3a:b7 SERIAL=K7-0042)
for value in "${values[@]}"; do printf '%s' "${value#*=}" >"/run/libkestroval/${value%%=*}"; done
name=MODEL

# The peer's environment: the same values, two redundant copies of 16 KiB
# in files, as fw_env.config names them.
printf '%s\n' "${values[@]}" >/run/env/values
mkenvimage -r -s 0x4000 -o /run/env/copy1 /run/env/values
cp /run/env/copy1 /run/env/copy2
printf '/run/env/copy1 0x0000 0x4000\n/run/env/copy2 0x0000 0x4000\n' >/run/env/fw_env.config
peer_get=("${peer[@]}" -c /run/env/fw_env.config -n "$name")
[ "$("${peer_get[@]}")" = "Kestrel 7" ] || { echo "bench-startup.sh: the peer does not read its environment" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Medians of whole-process times: label, command, ... separated by "--".
# Prints one line per command: label, median in microseconds, and its
# ratio to the first command's.
side_by_side() {
    local labels=() commands=()
    while [ $# -gt 0 ]; do
        labels+=("$1")
        shift
        while [ $# -gt 0 ] && [ "$1" != -- ]; do commands+=("$1"); shift; done
        [ $# -eq 0 ] || { shift; commands+=(--); }
    done
    local medians
    mapfile -t medians < <("$bin/spawn-median" "$runs" "${commands[@]}")
    for i in "${!labels[@]}"; do
        printf '  %-34s %8s us  %5sx\n' "${labels[$i]}" "${medians[$i]}" "$(ratio "${medians[$i]}" "${medians[0]}")"
    done
}

# Private dirty and resident memory, in KiB, of a program that stops
# itself once it has read: the median of five.
memory() {
    local dirty=() rss=() pid
    for _ in 1 2 3 4 5; do
        "$@" --stop >/dev/null &
        pid=$!
        until [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = T ]; do sleep 0.01; done
        dirty+=("$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$pid/smaps_rollup")")
        rss+=("$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")")
        kill -CONT "$pid"
        wait "$pid"
    done
    local d r
    d=$(printf '%s\n' "${dirty[@]}" | sort -n | sed -n 3p)
    r=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n 3p)
    echo "$d $r"
}

under=""
[ ${#run_prefix[@]} -eq 0 ] || under=", programs of the device under ${run_prefix[0]}"
echo "=== $(uname -m)$under: medians of $runs runs each"
echo
echo "Reading one parameter, whole process (ratio to the C library alone):"
args=("read-one, the C library alone" "${run_prefix[@]}" "$bin/read-one-libc" "$name")
for build in "${builds[@]}"; do
    args+=(-- "read-one, library $build" "${run_prefix[@]}" "$bin/read-one-$build" "$name")
done
side_by_side "${args[@]}"
echo
echo "Its memory once it has read (private dirty, resident; difference to the C library alone):"
read -r base_dirty base_rss < <(memory "${run_prefix[@]}" "$bin/read-one-libc" "$name")
printf '  %-34s %6s KiB dirty %7s KiB resident\n' "the C library alone" "$base_dirty" "$base_rss"
for build in "${builds[@]}"; do
    read -r dirty rss < <(memory "${run_prefix[@]}" "$bin/read-one-$build" "$name")
    printf '  %-34s %6s KiB dirty %7s KiB resident  (+%s, +%s)\n' "library $build" "$dirty" "$rss" \
        $((dirty - base_dirty)) $((rss - base_rss))
done
echo
echo "kestroval get $name, against fw_printenv -n $name (ratio to the peer):"
args=("fw_printenv -n $name" "${peer_get[@]}")
for build in "${builds[@]}"; do
    args+=(-- "kestroval get, library $build" "${run_prefix[@]}" "$bin/kestroval-$build" get "$name")
done
side_by_side "${args[@]}"
echo

# The system bus and the stand-in service, for the writes.
stand_in=build/host/tests/kestroval-stand-in-service
"$stand_in" --bus-config >/run/dbus/bench-bus.conf
helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null || true' EXIT
exec {address}< <(exec dbus-daemon --config-file=/run/dbus/bench-bus.conf --nofork --nopidfile \
    --print-address=1 2>/run/dbus/daemon.log)
helpers+=($!)
read -r -u "$address" _ || { cat /run/dbus/daemon.log >&2; exit 1; }
exec {service}< <(exec "$stand_in")
helpers+=($!)
read -r -u "$service" ready && [ "$ready" = ready ] || { echo "bench-startup.sh: no stand-in service" >&2; exit 1; }
# Its lines of the calls it receives are not wanted; they must not fill the pipe.
cat <&"$service" >/dev/null &
helpers+=($!)

echo "Writing: the first kestroval_set of a process against the later ones (21 writes a process):"
for build in "${builds[@]}"; do
    firsts=() laters=()
    for _ in $(seq 9); do
        read -r first later < <("${run_prefix[@]}" "$bin/write-cost-$build" 21)
        firsts+=("$first") laters+=("$later")
    done
    first=$(printf '%s\n' "${firsts[@]}" | sort -n | sed -n 5p)
    later=$(printf '%s\n' "${laters[@]}" | sort -n | sed -n 5p)
    printf '  %-34s first %6s us, later %6s us  (%sx)\n' "library $build" "$first" "$later" "$(ratio "$first" "$later")"
done
