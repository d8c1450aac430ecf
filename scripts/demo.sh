#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The parameter service, the library and its tool at work on a sandboxed
# device: builds them, starts a private system bus and the real kestrovald
# on it with a throw-away store, and writes and reads the device's
# parameters as a device's programs do. Run as root, the bus is Debian's own
# system bus configuration with the service's shipped policy as its only
# policy file, and an ordinary user is shown refused. Nothing outside this
# process's own mount namespace is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${KESTROVAL_DEMO_SANDBOX:-}" != inside ]; then
    bash scripts/install-deps.sh build demo
    bash scripts/build.sh host kestroval-example kestroval_tool kestrovald kestroval-stand-in-service >/dev/null
    unshare_as=()
    [ "$(id -u)" -eq 0 ] || unshare_as=(--map-root-user)
    exec unshare "${unshare_as[@]}" --mount --propagation private \
        env KESTROVAL_DEMO_SANDBOX=inside bash "$0" "$@"
fi

build_dir=build/host
real_root=no
[ "$(awk '$1 == 0 { print $2 }' /proc/self/uid_map)" = 0 ] && real_root=yes
mount -t tmpfs demo-run /run
mkdir /run/dbus
store=/run/kestroval-demo-store
log=/run/kestrovald.log

# Shows a command as a shell would take it, runs it, and shows a failure's
# exit status.
run() {
    local shown="" arg
    for arg in "$@"; do
        if [[ $arg =~ ^[][A-Za-z0-9_./=:,+-]+$ ]]; then shown+=" $arg"; else shown+=" ${arg@Q}"; fi
    done
    echo "\$${shown}"
    "$@" || echo "(exit status $?)"
    echo
}

# The service's log lines since the last call: one line per request.
log_seen=0
show_log() {
    local lines
    lines=$(wc -l <"$log")
    if [ "$lines" -gt "$log_seen" ]; then
        sed -n "$((log_seen + 1)),${lines}p" "$log" | sed 's/^/    log: /'
        echo
    fi
    log_seen=$lines
}

helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null || true' EXIT

# The system bus. As root: Debian's own configuration, with the shipped
# policy as the only file in its system.d and the group kestroval in the
# user database, as on a device. Otherwise the tests' permissive bus.
if [ "$real_root" = yes ]; then
    mkdir -p /run/demo-policy/system.d /run/demo-policy/empty /run/demo-etc
    cp service/com.vurn.KestrovalParameters1.conf /run/demo-policy/system.d/
    mount --bind /run/demo-policy/system.d /usr/share/dbus-1/system.d
    [ ! -d /etc/dbus-1/system.d ] || mount --bind /run/demo-policy/empty /etc/dbus-1/system.d
    cp /etc/group /run/demo-etc/group
    getent group kestroval >/dev/null || echo "kestroval:x:950:" >>/run/demo-etc/group
    mount --bind /run/demo-etc/group /etc/group
    bus_config=/usr/share/dbus-1/system.conf
else
    "$build_dir/tests/kestroval-stand-in-service" --bus-config >/run/dbus/demo-bus.conf
    bus_config=/run/dbus/demo-bus.conf
fi
# The daemon prints its address once it listens.
exec {address}< <(exec dbus-daemon --config-file="$bus_config" --nofork --nopidfile \
    --print-address=1 2>/run/dbus/daemon.log)
helpers+=($!)
read -r -u "$address" _ && [ -S /run/dbus/system_bus_socket ] ||
    { cat /run/dbus/daemon.log >&2; echo "demo.sh: the bus did not start" >&2; exit 1; }

# The service as its unit starts it; ready once it has published its store
# and owns its name.
service_pid=""
start_service() {
    "$build_dir/service/kestrovald" --store "$store" --keep HWID 2>>"$log" &
    service_pid=$!
    local tries
    for tries in $(seq 100); do
        busctl --system status com.vurn.KestrovalParameters1 >/dev/null 2>&1 && return 0
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$log" >&2
    echo "demo.sh: the service did not start" >&2
    exit 1
}
stop_service() {
    kill -TERM "$service_pid"
    wait "$service_pid" || echo "(the service ended with status $?)"
}

echo "=== The parameter service kestrovald, with a throw-away store in $store"
echo
start_service
show_log
PATH=$PWD/$build_dir/tools:$PATH
run kestroval set HWID=7d4.1 MODEL='Kestrel 7' REGION=eu-west MAC=00:1b:44:11:3a:b7
show_log
echo "Published in /run/libkestroval, one file per parameter:"
ls -l /run/libkestroval | sed 1d
echo

echo "=== Reading, straight from the files: the example program and the tool"
echo
run "$build_dir/examples/kestroval-example" MODEL REGION MAC MISSING .hidden
run kestroval get MODEL
run kestroval list
run sh -c 'eval "$(kestroval list)" && echo "the model is $MODEL, in $REGION"'
run kestroval hwid --hex
run kestroval set HWID-fixed=1.2
echo "With the override HWID-fixed holding 1.2:"
echo
run kestroval hwid --hex
run kestroval hwid --hex --ignore-overrides

echo "=== Writing: set, then add (only for names that do not exist yet)"
echo
run kestroval set REGION=eu-north "GREETING=it's \"quoted\""
run kestroval get REGION GREETING
run kestroval add MODEL='Kestrel 8'
run kestroval add SERIAL=K7-0042
run kestroval set bad/name=x
show_log

echo "=== A restart of the service: the store keeps everything"
echo
stop_service
start_service
run kestroval list
echo "=== A reboot empties /run: the service publishes its store whole again"
echo
stop_service
rm -rf /run/libkestroval
start_service
run kestroval list
show_log

echo "=== Clearing the device keeps HWID, the hardware's identity"
echo
run kestroval clear
run kestroval clear --yes
run kestroval list
show_log

if [ "$real_root" = yes ]; then
    echo "=== An ordinary user may read but not write"
    echo
    run setpriv --reuid=nobody --regid=nogroup --clear-groups kestroval get HWID
    run setpriv --reuid=nobody --regid=nogroup --clear-groups kestroval set HWID=0.0
    run setpriv --reuid=nobody --regid=nogroup --clear-groups kestroval clear --yes
    run kestroval list
    echo "(The bus's policy refused both calls, so the service never saw them.)"
    echo
else
    echo "(Not root: the bus cannot run as the user messagebus with Debian's policy, and no"
    echo "ordinary user can be shown refused; run as root for that part.)"
fi
stop_service
show_log
