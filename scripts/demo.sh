#!/bin/bash
# The library at work on a sandboxed device: builds it, fills a private
# /run/libkestroval with sample parameters and runs the example against it.
# Nothing outside this process's own mount namespace is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${KESTROVAL_DEMO_SANDBOX:-}" != inside ]; then
    bash scripts/install-deps.sh build demo
    bash scripts/build.sh host kestroval-example >/dev/null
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

run() {
    echo "\$ $*"
    "$@" || echo "(exit status $?)"
    echo
}

echo "Sample parameters in /run/libkestroval: $(ls /run/libkestroval | tr '\n' ' ')"
echo
run "$build_dir/examples/kestroval-example" MODEL REGION MAC MISSING .hidden
printf '1.2' >/run/libkestroval/HWID-fixed
echo "With the override HWID-fixed holding 1.2:"
run "$build_dir/examples/kestroval-example" HWID
