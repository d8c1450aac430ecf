#!/bin/bash
# Installs the Debian packages that a job needs, when they are missing.
#
#   scripts/install-deps.sh GROUP...
#
# Groups: build (the library and its tests, dbus-daemon among them for the
# private system bus of the tests), demo (running the example).
set -euo pipefail

declare -A groups=(
    [build]="cmake ninja-build g++ pkg-config binutils googletest libsystemd-dev dbus-daemon"
    [demo]="util-linux"
)

wanted=()
for group in "$@"; do
    [ -n "${groups[$group]+set}" ] || { echo "install-deps.sh: unknown group '$group'" >&2; exit 2; }
    for package in ${groups[$group]}; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            wanted+=("$package")
    done
done

[ ${#wanted[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: missing packages, run as root to install them: ${wanted[*]}" >&2
    exit 1
fi
echo "installing: ${wanted[*]}"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${wanted[@]}"
