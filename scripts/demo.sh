#!/bin/bash
# The library and its tool at work on a sandboxed device: builds them, fills
# a private /run/libkestroval with sample parameters, runs the example and
# the kestroval tool against it, and answers the tool's writes with the
# tests' stand-in parameter service on a private system bus. Nothing
# outside this process's own mount namespace is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${KESTROVAL_DEMO_SANDBOX:-}" != inside ]; then
    bash scripts/install-deps.sh build demo
    bash scripts/build.sh host kestroval-example kestroval_tool kestroval-stand-in-service >/dev/null
    unshare_as=()
    [ "$(id -u)" -eq 0 ] || unshare_as=(--map-root-user)
    exec unshare "${unshare_as[@]}" --mount --propagation private \
        env KESTROVAL_DEMO_SANDBOX=inside bash "$0" "$@"
fi

build_dir=build/host
mount -t tmpfs demo-run /run
mkdir /run/libkestroval
printf '7d4.1' >/run/libkestroval/HWID
printf 'Kestrel 7' >/run/libkestroval/MODEL
printf 'eu-west' >/run/libkestroval/REGION
printf '00:1b:44:11:3a:b7' >/run/libkestroval/MAC

# Shows a command as a shell would take it, runs it, and shows a failure's
# exit status, then what the stand-in service received, once it runs: it
# prints each call before it answers, so the line is there when the command
# has ended.
run() {
    local shown="" arg line
    for arg in "$@"; do
        if [[ $arg =~ ^[][A-Za-z0-9_./=:,+-]+$ ]]; then shown+=" $arg"; else shown+=" ${arg@Q}"; fi
    done
    echo "\$${shown}"
    "$@" || echo "(exit status $?)"
    if [ -n "${service:-}" ]; then
        while read -r -t 0.2 -u "$service" line; do echo "$line"; done
    fi
    echo
}

echo "Sample parameters in /run/libkestroval: $(ls /run/libkestroval | tr '\n' ' ')"
echo
echo "=== The example program, through the C interface"
echo
run "$build_dir/examples/kestroval-example" MODEL REGION MAC MISSING .hidden

echo "=== The kestroval tool"
echo
PATH=$PWD/$build_dir/tools:$PATH
run kestroval get MODEL
run kestroval get MODEL REGION MISSING .hidden
run kestroval list
run sh -c 'eval "$(kestroval list)" && echo "the model is $MODEL, in $REGION"'
run kestroval hwid
run kestroval hwid --hex
printf '1.2' >/run/libkestroval/HWID-fixed
echo "With the override HWID-fixed holding 1.2:"
echo
run kestroval hwid --hex
run kestroval hwid --hex --ignore-overrides
rm /run/libkestroval/HWID-fixed

# The system bus of this sandbox: a private dbus-daemon on the system bus's
# own socket in this /run, configured as the tests' is, and the stand-in
# service on it.
mkdir /run/dbus
stand_in=$build_dir/tests/kestroval-stand-in-service
"$stand_in" --bus-config >/run/dbus/demo-bus.conf
helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null || true' EXIT
# The daemon prints its address once it listens.
exec {address}< <(exec dbus-daemon --config-file=/run/dbus/demo-bus.conf --nofork --nopidfile \
    --print-address=1 2>/run/dbus/daemon.log)
helpers+=($!)
read -r -u "$address" _ && [ -S /run/dbus/system_bus_socket ] ||
    { cat /run/dbus/daemon.log >&2; echo "demo.sh: the bus did not start" >&2; exit 1; }
exec {service}< <(exec "$stand_in")
helpers+=($!)
read -r -u "$service" ready && [ "$ready" = ready ] || { echo "demo.sh: the stand-in service did not start" >&2; exit 1; }

echo "=== Writing, answered by the stand-in parameter service on the sandbox's system bus"
echo
run kestroval set REGION=eu-north "GREETING=it's \"quoted\""
run kestroval add MODEL='Kestrel 8'
run kestroval add SERIAL=K7-0042
run kestroval clear
run kestroval clear --yes
echo "(The stand-in service records and answers; it stores nothing, so the files stay as they were.)"
