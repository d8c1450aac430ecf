#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Boots the emulated device: the Malta board with a MIPS32r2 CPU, the kernel
# and initrd of an image folder made by device-image.sh, the root file system
# on the first virtio disk. The caller adds the disk and whatever else the
# boot needs (a share, a monitor) and catches the console on standard output.
#
#   scripts/device-qemu.sh IMAGE_DIR "KERNEL_ARGS" QEMU_OPTION...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 IMAGE_DIR KERNEL_ARGS QEMU_OPTION..." >&2; exit 2; }
image=$1 args=$2
shift 2
# -net none and -vga none: without them qemu looks for ROM files that
# Debian's package does not ship, and stops. The kernel ignores memory above
# 256 MiB.
exec qemu-system-mipsel -M malta -cpu 24Kf -m 256 -nographic -no-reboot -net none -vga none \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda console=ttyS0 $args" "$@" </dev/null
