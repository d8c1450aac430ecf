#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Makes the Debian packages of a build with cpack and checks them: names,
# architecture, Depends (the C library and libsystemd, no C++ runtime),
# shlibs, and exactly the files each package must hold. The tool's and the
# service's packages are checked when the build has them.
#
#   check-packages.sh BUILD_DIR DEB_ARCH MULTIARCH "DEPENDS..." "LOADER"
#
# LOADER is the dynamic loader that the objects name besides the C library
# (ld.so.1 for mipsel's stack protector), or empty.
set -u
build=$1 arch=$2 multiarch=$3 depends=$4 loader=${5:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; exit 1; }

lib=usr/lib/$multiarch
check_package() {
    local name=$1 section=$2 files=$3
    local deb=$out/${name}_2.4.0_${arch}.deb
    [ -f "$deb" ] || { fail "no package $name for $arch: $(ls "$out")"; return; }
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$name: architecture $(dpkg-deb -f "$deb" Architecture)"
    [ "$(dpkg-deb -f "$deb" Section)" = "$section" ] || fail "$name: section $(dpkg-deb -f "$deb" Section)"
    local deps
    deps=$(dpkg-deb -f "$deb" Depends)
    echo "$name: Depends: $deps"
    echo "$deps" | grep -Eq 'libstdc\+\+|libgcc' && fail "$name depends on the C++ runtime"
    local actual
    actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
    [ "$actual" = "$(echo "$files" | tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort)" ] ||
        fail "$name holds: $(echo $actual)"
    dpkg-deb -x "$deb" "$out/$name"
}

check_package libkestroval2 libs "$lib/libkestroval.so.2.4.0 $lib/libkestroval.so.2"
check_package libkestroval-dev libdevel "usr/include/kestroval.h $lib/libkestroval.so
    $lib/pkgconfig/kestroval.pc $lib/cmake/kestroval/kestrovalConfig.cmake
    $lib/cmake/kestroval/kestrovalConfigVersion.cmake $lib/cmake/kestroval/kestrovalTargets.cmake
    $lib/cmake/kestroval/kestrovalTargets-relwithdebinfo.cmake usr/share/man/man3/libkestroval.3.gz
    $(for f in kestroval_get_single kestroval_ignore_overrides kestroval_get_hwid kestroval_get kestroval_get_all \
        kestroval_free kestroval_set kestroval_add kestroval_clear; do echo "usr/share/man/man3/$f.3.gz"; done)"

runtime=$out/libkestroval2_2.4.0_${arch}.deb
if [ -f "$runtime" ]; then
    deps=$(dpkg-deb -f "$runtime" Depends)
    for wanted in $depends; do
        echo "$deps" | grep -Eq "(^|, )$wanted( |,|$)" || fail "libkestroval2 does not depend on $wanted"
    done
    # No symbol version tells of the library loaded on first use.
    echo "$deps" | grep -Eq "(^|, )libsystemd0 \(>= 221\)(,|$)" || fail "libkestroval2 does not depend on libsystemd0 (>= 221)"
    [ "$(echo "$deps" | tr ',' '\n' | wc -l)" -eq "$(echo $depends | wc -w)" ] ||
        fail "libkestroval2 has other Depends: $deps"
    shlibs=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs 2>/dev/null)
    [ "$shlibs" = "libkestroval 2 libkestroval2 (>= 2.4.0)" ] || fail "shlibs: '$shlibs'"
    info=$(file -L "$out/libkestroval2/$lib/libkestroval.so.2")
    echo "$info" | grep -q ", stripped" || fail "the packaged library is not stripped: $info"
    # Stripping keeps what the library may load, for the tools that read it.
    readelf --notes "$out/libkestroval2/$lib/libkestroval.so.2" | grep -Eq '^ *FDO .*0x407c0c0a' ||
        fail "the packaged library lost its dlopen note"
    [ "$(dpkg-deb -f "$out/libkestroval-dev_2.4.0_${arch}.deb" Depends)" = "libkestroval2 (= 2.4.0)" ] ||
        fail "libkestroval-dev Depends: $(dpkg-deb -f "$out/libkestroval-dev_2.4.0_${arch}.deb" Depends)"
    echo "libkestroval2: $(stat -c %s "$runtime") bytes, library $(stat -c %s "$out/libkestroval2/$lib/libkestroval.so.2.4.0") bytes stripped"
fi

# check_program WHAT DEB PROGRAM MANUAL "NEEDED...": a packaged program is
# stripped, needs exactly these libraries, has no search path of the build,
# and comes with its manual page compressed.
check_program() {
    local what=$1 deb=$2 program=$3 manual=$4 wanted=$5
    local root=$out/$(dpkg-deb -f "$deb" Package)
    file -L "$root/$program" | grep -q ", stripped" || fail "the packaged $what is not stripped: $(file -L "$root/$program")"
    local needed
    needed=$(readelf -d "$root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ')
    [ "$needed" = "$(echo $wanted | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')" ] ||
        fail "the packaged $what needs: $needed"
    readelf -d "$root/$program" | grep -Eq '\((RPATH|RUNPATH)\)' && fail "the packaged $what has a search path of the build"
    gzip -t "$root/$manual" || fail "the manual page of the $what is not gzip"
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, $what $(stat -c %s "$root/$program") bytes stripped"
}

tools=$out/kestroval-tools_2.4.0_${arch}.deb
if [ -f "$build/tools/kestroval" ]; then
    check_package kestroval-tools utils "usr/bin/kestroval usr/share/man/man1/kestroval.1.gz
        usr/share/bash-completion/completions/kestroval"
fi
if [ -f "$tools" ]; then
    deps=$(dpkg-deb -f "$tools" Depends)
    echo "$deps" | grep -Eqx 'libkestroval2 \(= 2\.4\.0\), libc6 \(>= [0-9.]+\)' ||
        fail "kestroval-tools Depends: $deps"
    check_program tool "$tools" usr/bin/kestroval usr/share/man/man1/kestroval.1.gz "libc.so.6 libkestroval.so.2 $loader"
fi

service=$out/kestroval-service_2.4.0_${arch}.deb
if [ -f "$build/service/kestrovald" ]; then
    check_package kestroval-service admin "usr/sbin/kestrovald usr/share/man/man8/kestrovald.8.gz
        usr/lib/systemd/system/kestrovald.service usr/lib/sysusers.d/kestroval.conf
        usr/share/dbus-1/system.d/com.vurn.KestrovalParameters1.conf
        usr/share/dbus-1/system-services/com.vurn.KestrovalParameters1.service
        etc/init.d/kestrovald etc/logrotate.d/kestrovald"
fi
if [ -f "$service" ]; then
    deps=$(dpkg-deb -f "$service" Depends)
    # What it needs to run, not systemd as init.
    echo "$deps" | grep -Eqx 'libc6 \(>= [0-9.]+\), libsystemd0 \(>= [0-9.]+\), dbus-system-bus \| dbus, dbus-bin, systemd-standalone-sysusers \| systemd-sysusers' ||
        fail "kestroval-service Depends: $deps"
    [ "$(dpkg-deb -f "$service" Pre-Depends)" = "init-system-helpers (>= 1.54~)" ] ||
        fail "kestroval-service Pre-Depends: $(dpkg-deb -f "$service" Pre-Depends)"
    check_program service "$service" usr/sbin/kestrovald usr/share/man/man8/kestrovald.8.gz "libc.so.6 libsystemd.so.0 $loader"
    grep -qx "ExecStart=/usr/sbin/kestrovald --keep HWID" "$out/kestroval-service/usr/lib/systemd/system/kestrovald.service" ||
        fail "the packaged unit does not start /usr/sbin/kestrovald --keep HWID"
    grep -qx "DAEMON=/usr/sbin/kestrovald" "$out/kestroval-service/etc/init.d/kestrovald" ||
        fail "the packaged init script does not run /usr/sbin/kestrovald"
    [ "$(stat -c %a "$out/kestroval-service/etc/init.d/kestrovald")" = 755 ] || fail "the init script is not executable"
    for script in postinst prerm postrm conffiles; do
        dpkg-deb --ctrl-tarfile "$service" | tar -t | grep -qx "./$script" || fail "kestroval-service has no $script"
    done
    conffiles=$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./conffiles)
    [ "$conffiles" = "$(printf '/etc/init.d/kestrovald\n/etc/logrotate.d/kestrovald')" ] ||
        fail "kestroval-service's conffiles: $conffiles"
    # The scripts through the helpers: systemctl only for daemon-reload.
    scripts=$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./postinst ./prerm ./postrm)
    echo "$scripts" | grep -v '^ *#' | grep -w systemctl | grep -vq 'systemctl --system daemon-reload' &&
        fail "a maintainer script calls systemctl: $(echo "$scripts" | grep -w systemctl)"
fi

[ "$failures" -eq 0 ] && echo "packages OK"
exit $((failures > 0))
