#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the Debian packages that a job needs, when they are missing.
#
#   scripts/install-deps.sh GROUP...
#
# Groups: build (the library and its tests on the host), cross (the device
# build and its tests under emulation), demo (running the example),
# memcheck (valgrind), sanitize (clang 14 with its sanitizers and
# libFuzzer), bench (the service's benchmarks: strace, and the peer tools
# fw_setenv and mkenvimage), systemd (systemd-analyze and systemd-sysusers
# for the checks of the service's unit; on Debian 12 the package is safe in
# a container, where it does not become init), device (a booted mipsel
# system under full emulation: qemu, debootstrap for its image, cpio and kmod
# for its initrd, socat for qemu's monitor). The build group has dbus-daemon
# and dbus-send for the private system bus of the tests, Google Benchmark
# for the host's benchmarks, groff and mandoc for the checks of the manual
# pages, for the packages debhelper and bash-completion (dh_bash-completion),
# for their checks lintian, dpkg-dev's dpkg-gensymbols and abigail-tools'
# abidiff, git and xz-utils for the orig tarball, and strace for the check that an idle wait or
# watch makes no system call.
set -euo pipefail

declare -A groups=(
    [build]="cmake ninja-build g++ pkg-config binutils file googletest libsystemd-dev dpkg-dev dbus-daemon dbus-bin libbenchmark-dev groff-base mandoc debhelper bash-completion git xz-utils lintian abigail-tools strace"
    [cross]="g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user"
    [demo]="util-linux"
    [memcheck]="valgrind"
    [sanitize]="clang-14 libclang-rt-14-dev"
    [bench]="strace bc libubootenv-tool u-boot-tools"
    [systemd]="systemd"
    [device]="qemu-system-mips qemu-utils debootstrap e2fsprogs cpio kmod socat"
)

wanted=()
foreign_arch=""
for group in "$@"; do
    # The device's sysroot comes from Debian's mipsel package lists; adding
    # the architecture here lets one apt-get update fetch them too.
    if { [ "$group" = cross ] || [ "$group" = device ]; } && ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        foreign_arch=mipsel
    fi
    [ -n "${groups[$group]+set}" ] || { echo "install-deps.sh: unknown group '$group'" >&2; exit 2; }
    for package in ${groups[$group]}; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            wanted+=("$package")
    done
done

[ ${#wanted[@]} -eq 0 ] && [ -z "$foreign_arch" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: run as root to install: ${wanted[*]} ${foreign_arch:+(and add the $foreign_arch architecture)}" >&2
    exit 1
fi
[ -z "$foreign_arch" ] || dpkg --add-architecture "$foreign_arch"
apt-get update -q
if [ ${#wanted[@]} -gt 0 ]; then
    echo "installing: ${wanted[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${wanted[@]}"
fi
