#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Makes the base image of the emulated device, a Debian mipsel system with
# systemd, once, and prints its folder: vmlinuz, initrd.img and rootfs.img
# (a raw ext4 image, the read-only base of every test run's overlay).
#
#   scripts/device-image.sh
#
# The folder lives in the user's cache, ${XDG_CACHE_HOME:-~/.cache}/kestroval/
# device-image/KEY, where KEY sums the versions of the kernel, busybox and
# the packages the image is built around, debootstrap's version and these
# scripts. Downloads and the emulated first boot run only when the key
# changes. Runs as root (debootstrap makes device nodes and owners); nothing
# foreign runs on this machine: the second stage of debootstrap runs inside
# the emulated system itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log() { echo "device-image: $*" >&2; }

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# libsystemd-dev lets the development package install as on a device that
# builds against the library; kmod and mtd-utils load the flash's modules
# and make its UBI volume; the rest is what a systemd device has.
included=(systemd-sysv udev dbus libsystemd-dev kmod mtd-utils)
modules="crc32c_generic virtio_pci virtio_blk ext4 9pnet_virtio 9p"

kernel=$(apt-cache depends linux-image-4kc-malta:mipsel 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
packages=("$kernel" busybox-static libc6 "${included[@]}")
# The candidate versions, one "PACKAGE VERSION" line each, in one look-up.
versions=$(apt-cache show --no-all-versions "${packages[@]/%/:mipsel}" 2>/dev/null |
    awk '/^Package: / { package = $2 } /^Version: / { print package, $2 }') || true
[ -n "$kernel" ] && [ "$(echo "$versions" | wc -l)" -eq ${#packages[@]} ] || {
    log "no mipsel kernel or packages in the package lists; run scripts/install-deps.sh device"
    exit 1
}
key_text=$(
    echo "suite $suite"
    echo "$versions"
    echo "debootstrap $(dpkg-query -W -f='${Version}' debootstrap)"
    cat "$here/device-image.sh" "$here/device-qemu.sh" | sha256sum | cut -d' ' -f1
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kestroval/device-image
image=$cache/$(echo "$key_text" | sha256sum | cut -c1-16)
if [ -f "$image/rootfs.img" ]; then
    echo "$image"
    exit 0
fi

[ "$(id -u)" -eq 0 ] || { log "run as root to build the image (debootstrap needs it)"; exit 1; }
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9 # one build at a time; a waiting one finds the image made
if [ -f "$image/rootfs.img" ]; then
    echo "$image"
    exit 0
fi

# The mirror of this machine's own apt sources that serves its suite, in
# either format apt reads.
mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
        case $file in
        *.list)
            [ -f "$file" ] && awk -v suite="$suite" '
                $1 == "deb" {
                    i = 2
                    if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) { print $i; exit }
                }' "$file"
            ;;
        *.sources)
            awk -v suite="$suite" '
                function stanza_end() {
                    if (!found && enabled != "no" && (" " types " ") ~ / deb / &&
                        (" " suites " ") ~ (" " suite " ") && split(uris, u, " ") > 0) {
                        print u[1]; found = 1
                    }
                    types = suites = uris = enabled = ""
                }
                /^[ \t]*$/ { stanza_end(); next }
                /^#/ { next }
                { field = tolower($1); $1 = "" }
                field == "types:" { types = $0 }
                field == "suites:" { suites = $0 }
                field == "uris:" { uris = $0 }
                field == "enabled:" { enabled = tolower($2) }
                END { stanza_end() }' "$file"
            ;;
        esac
    done | head -n 1
}
source_mirror=$(mirror)
[ -n "$source_mirror" ] || { log "no Debian mirror for '$suite' in this machine's apt sources"; exit 1; }

started=$(date +%s)
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

log "downloading $kernel and busybox-static for mipsel"
(cd "$work" && apt-get download -q "$kernel:mipsel" busybox-static:mipsel >download.log 2>&1) ||
    { cat "$work/download.log" >&2; exit 1; }
dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"

log "first stage of debootstrap from $source_mirror"
debootstrap --foreign --arch=mipsel --variant=minbase --include="$(IFS=,; echo "${included[*]}")" \
    "$suite" "$root" "$source_mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
first_stage=$(date +%s)

# The second stage reads the whole Packages list of the archive, tens of
# megabytes, several times under emulation; the packages it installs are
# all it needs from it.
awk 'NR == FNR { wanted[$1] = 1; next }
     /^Package: / { keep = ($2 in wanted) }
     keep' "$root/debootstrap/debpaths" "$root"/var/lib/apt/lists/*_Packages >"$work/Packages"
for list in "$root"/var/lib/apt/lists/*_Packages; do cp "$work/Packages" "$list"; done

# The device's settings, and the unit that runs a test from the host's share.
echo device >"$root/etc/hostname"
echo "/dev/vda / ext4 rw,errors=remount-ro 0 1" >"$root/etc/fstab"
install -D -m 0755 /dev/stdin "$root/usr/local/sbin/kestroval-device-test" <<'EOF'
#!/bin/sh
# Runs the host's test from its share: checks.sh with the phase the host
# wrote, its output and exit status written back to the share. Then powers
# the device off, unless the phase leaves that to the host.
mkdir -p /mnt/host
mount -t 9p -o trans=virtio,version=9p2000.L host /mnt/host || { echo "no share from the host: nothing to run"; exit 0; }
phase=$(cat /mnt/host/phase)
sh /mnt/host/checks.sh "$phase" >/mnt/host/output 2>&1
echo $? >/mnt/host/status
sync
systemctl --no-block poweroff
EOF
cat >"$root/etc/systemd/system/kestroval-device-test.service" <<'EOF'
[Unit]
Description=The host's test of the device, from its share
After=multi-user.target dbus.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/kestroval-device-test
# The serial getty takes the console over; the journal keeps the rest.
StandardOutput=journal+console
StandardError=journal+console

[Install]
WantedBy=multi-user.target
EOF
install -m 0755 /dev/stdin "$root/kestroval-first-boot" <<'EOF'
#!/bin/sh
# The image's first boot, as process 1: the second stage of debootstrap,
# then a power-off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# A crash here fails the build, so dpkg need not sync every file it unpacks.
mkdir -p /etc/dpkg/dpkg.cfg.d && echo force-unsafe-io >/etc/dpkg/dpkg.cfg.d/kestroval-first-boot
/debootstrap/debootstrap --second-stage
status=$?
rm -f /etc/dpkg/dpkg.cfg.d/kestroval-first-boot
if [ "$status" -eq 0 ]; then
    systemctl enable kestroval-device-test.service && systemctl mask serial-getty@ttyS0.service
    status=$?
fi
echo "kestroval-first-boot: status $status"
rm -f /kestroval-first-boot
[ -e /proc/sysrq-trigger ] || mount -t proc proc /proc
# Files replaced while still open keep the root busy: only the kernel's
# emergency remount makes it read-only; e2fsck on the host clears the
# orphans left. Both requests are asynchronous: process 1 must not exit
# before they are done.
sync
echo u >/proc/sysrq-trigger
sleep 2
echo o >/proc/sysrq-trigger
sleep 60
EOF

log "initrd: busybox, modules $modules"
kernel_version=$(ls "$work/kernel/lib/modules")
depmod -b "$work/kernel" "$kernel_version"
tree=$work/kernel/lib/modules/$kernel_version
initrd=$work/initrd
mkdir -p "$initrd"/{bin,dev,proc,sys,newroot,modules}
cp "$work/busybox/bin/busybox" "$initrd/bin/busybox"
for applet in sh mount umount insmod mkdir sleep cat switch_root; do ln -s busybox "$initrd/bin/$applet"; done
# Each module after what it needs, as modules.dep lists it.
add_module() {
    local path=$1 dep
    grep -qx "$path" "$initrd/modules/order" 2>/dev/null && return
    for dep in $(sed -n "s|^$path: *||p" "$tree/modules.dep"); do add_module "$dep"; done
    cp "$tree/$path" "$initrd/modules/"
    echo "$path" >>"$initrd/modules/order"
}
for module in $modules; do
    path=$(grep -o "^[^:]*/$module\.ko" "$tree/modules.dep") || { log "no module $module"; exit 1; }
    add_module "$path"
done
install -m 0755 /dev/stdin "$initrd/init" <<'EOF'
#!/bin/sh
# Loads the disk's, ext4's and 9p's modules, mounts the root read-write and
# hands over to its init.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for path in $(cat /modules/order); do insmod "/modules/${path##*/}"; done
root=/dev/vda init=/sbin/init
for arg in $(cat /proc/cmdline); do
    case $arg in
    root=*) root=${arg#root=} ;;
    init=*) init=${arg#init=} ;;
    esac
done
tries=0
until mount -t ext4 -o rw "$root" /newroot; do
    tries=$((tries + 1))
    [ $tries -lt 50 ] || { echo "initrd: cannot mount $root"; sleep 5; echo o >/proc/sysrq-trigger; sleep 60; }
    sleep 0.2
done
umount /proc /sys
mount --move /dev /newroot/dev
exec switch_root /newroot "$init"
EOF
(cd "$initrd" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet | gzip -9) >"$work/initrd.img"
cp "$work/kernel/boot/vmlinuz-$kernel_version" "$work/vmlinuz"
# The kernel's modules in the root too, for the simulated flash (nandsim,
# ubi, ubifs): their index made here, as depmod takes a minute emulated.
mkdir -p "$root/lib/modules"
cp -a "$tree" "$root/lib/modules/"

mke2fs -q -t ext4 -L root -d "$root" "$work/rootfs.img" 2G >&2
rm -rf "$root"

log "second stage of debootstrap, emulated (about 7 minutes)"
# The image is thrown away unless the boot ends well: the guest's flushes
# need not reach the disk (cache=unsafe); what it wrote is there once qemu
# has exited.
timeout 3600 "$here/device-qemu.sh" "$work" "init=/kestroval-first-boot" \
    -drive file="$work/rootfs.img",if=virtio,format=raw,cache=unsafe >"$work/first-boot.log" 2>&1 || true
grep -q "kestroval-first-boot: status 0" "$work/first-boot.log" ||
    { tail -n 40 "$work/first-boot.log" >&2; log "the first boot failed"; exit 1; }
e2fsck -fp "$work/rootfs.img" >&2 || [ $? -le 1 ] || { log "the image's file system is damaged"; exit 1; }
finished=$(date +%s)

mkdir "$work/image"
mv "$work"/{vmlinuz,initrd.img,first-boot.log} "$work/image/"
echo "$key_text" >"$work/image/key"
printf 'first stage %s s, second stage %s s, whole build %s s\n' $((first_stage - started)) \
    $((finished - first_stage)) $((finished - started)) | tee "$work/image/build-time" >&2
mv "$work/rootfs.img" "$work/image/"
mv "$work/image" "$image" # at once: a folder with rootfs.img is whole
echo "$image"
