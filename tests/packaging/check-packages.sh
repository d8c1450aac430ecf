#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the Debian packages that scripts/build-packages.sh made in
# PACKAGES for DEB_ARCH: the seven .debs (four packages, three -dbgsym),
# their names, version, architecture, Multi-Arch, synopsis, Installed-Size,
# Depends (the C library and libsystemd, no C++ runtime), the library's
# symbols, shlibs and ldconfig trigger, the service's scripts and
# conffiles, exactly the files each package must hold, its copyright and
# changelogs, the shipped objects' sections, and lintian: no error and no
# warning.
#
#   check-packages.sh PACKAGES DEB_ARCH MULTIARCH "DEPENDS..." "LOADER"
#
# LOADER is the dynamic loader that the objects name besides the C library
# (ld.so.1 for mipsel's stack protector), or empty.
set -u
packages=$1 arch=$2 multiarch=$3 depends=$4 loader=${5:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in lintian dpkg-gensymbols dpkg-parsechangelog; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh build)"; exit 1; }
done

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$version" = 2.4.0-2 ] || fail "the newest changelog entry is $version"
debs=$(cd "$packages" && ls -- *_"$arch".deb 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
wanted_debs=$(for name in kestroval-service kestroval-service-dbgsym kestroval-tools kestroval-tools-dbgsym \
    libkestroval-dev libkestroval2 libkestroval2-dbgsym; do echo "${name}_${version}_$arch.deb"; done |
    LC_ALL=C sort | tr '\n' ' ')
[ "$debs" = "$wanted_debs" ] || fail "the packages for $arch: $debs"
lib=usr/lib/$multiarch
synopses=()
# check_package NAME SECTION MULTI_ARCH "FILES...": the package's fields, and
# exactly these files besides its copyright and changelogs.
check_package() {
    local name=$1 section=$2 multi_arch=$3 files=$4
    local deb=$packages/${name}_${version}_${arch}.deb
    [ -f "$deb" ] || { fail "no package $name for $arch: $(ls "$out")"; return; }
    local field wanted
    for field in Package:$name Version:$version Architecture:$arch Section:$section \
        Multi-Arch:$multi_arch Source:kestroval Priority:optional; do
        wanted=${field#*:}
        [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "$wanted" ] ||
            fail "$name: ${field%%:*} is '$(dpkg-deb -f "$deb" "${field%%:*}")', not $wanted"
    done
    local description
    description=$(dpkg-deb -f "$deb" Description)
    synopses+=("$(echo "$description" | head -n 1)")
    echo "$description" | awk 'length > 80 { exit 1 }' || fail "$name: a description line is over 80 characters"
    local deps
    deps=$(dpkg-deb -f "$deb" Depends)
    echo "$name: Depends: $deps"
    echo "$deps" | grep -Eq 'libstdc\+\+|libgcc' && fail "$name depends on the C++ runtime"
    local actual
    actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
    local expected="$files usr/share/doc/$name/copyright usr/share/doc/$name/changelog.Debian.gz
        usr/share/doc/$name/changelog.gz"
    [ ! -f "$source_dir/debian/$name.lintian-overrides" ] || expected+=" usr/share/lintian/overrides/$name"
    [ "$actual" = "$(echo "$expected" | tr ' ' '\n' | sed 's/^ *//; /^$/d' | LC_ALL=C sort)" ] ||
        fail "$name holds: $(echo $actual)"
    dpkg-deb -x "$deb" "$out/$name"
    # What Debian asks of every package's documentation.
    local doc=$out/$name/usr/share/doc/$name
    cmp -s "$doc/copyright" "$source_dir/debian/copyright" || fail "$name: copyright is not debian/copyright"
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "$name: the copyright file is not machine-readable"
    zcat "$doc/changelog.Debian.gz" | cmp -s - "$source_dir/debian/changelog" || fail "$name: changelog.Debian.gz"
    zcat "$doc/changelog.gz" | cmp -s - "$source_dir/NEWS.md" || fail "$name: changelog.gz is not NEWS.md"
    check_installed_size "$deb"
}

# check_installed_size DEB: Installed-Size is what dpkg-gencontrol counts
# for the package's tree: each file's and link's size in KiB rounded up, one
# KiB for each directory, DEBIAN/ with its scripts and lists among them.
# md5sums comes after the count; the control file may come before it (a
# -dbgsym package's does), which is the one KiB allowed.
check_installed_size() {
    local deb=$1 counted size
    counted=$({ dpkg-deb -c "$deb"; dpkg-deb --ctrl-tarfile "$deb" | tar -tv | grep -Ev ' \./(control|md5sums)$'; } |
        awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } { kib += 1 } END { print kib }')
    size=$(dpkg-deb -f "$deb" Installed-Size)
    [ "$size" -ge "$counted" ] && [ "$size" -le $((counted + 1)) ] ||
        fail "$(basename "$deb"): Installed-Size $size, the files hold $counted KiB"
}

# check_debug_package NAME ELF...: NAME-dbgsym holds the debug information
# of each shipped object, by its build ID, and needs exactly NAME's version.
check_debug_package() {
    local name=$1 elf id
    shift
    local deb=$packages/$name-dbgsym_${version}_$arch.deb
    [ -f "$deb" ] || return
    [ "$(dpkg-deb -f "$deb" Depends)" = "$name (= $version)" ] ||
        fail "$name-dbgsym Depends: $(dpkg-deb -f "$deb" Depends)"
    check_installed_size "$deb"
    for elf in "$@"; do
        id=$(readelf -n "$out/$name/$elf" | sed -n 's/^ *Build ID: *//p')
        dpkg-deb -c "$deb" | grep "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug\$" >/dev/null ||
            fail "$name-dbgsym has no debug information for $elf (build ID '$id')"
    done
}

# check_elf WHAT FILE: what dh_strip leaves in a shipped object: no .comment;
# on MIPS no .pdr either (-mno-pdr), and no RELRO segment, whose 64 KiB
# alignment would make the object much larger than the ceiling given.
check_elf() {
    local what=$1 file=$2 ceiling=${3:-}
    local sections
    sections=$(readelf -S --wide "$file")
    echo "$sections" | grep -q ' \.comment ' && fail "the packaged $what has a .comment section"
    if [ -n "$ceiling" ]; then
        echo "$sections" | grep -q ' \.pdr ' && fail "the packaged $what has a .pdr section"
        readelf -l --wide "$file" | grep -q GNU_RELRO && fail "the packaged $what has a RELRO segment"
        [ "$(stat -c %s "$file")" -le "$ceiling" ] ||
            fail "the packaged $what is $(stat -c %s "$file") bytes stripped, above $ceiling"
    fi
}
# The stripped sizes on MIPS, with room to grow (the tool and the service
# read the declarations, the tool carries the library's read code); RELRO
# would add up to 64 KiB.
case $arch in
mips*) ceilings=(20480 102400 131072) ;;
*) ceilings=("" "" "") ;;
esac

check_package libkestroval2 libs same "$lib/libkestroval.so.2.4.0 $lib/libkestroval.so.2"
functions="kestroval_get_single kestroval_ignore_overrides kestroval_get_hwid kestroval_get kestroval_get_all
    kestroval_free kestroval_set kestroval_add kestroval_clear"
man3=usr/share/man/man3
check_package libkestroval-dev libdevel same "usr/include/kestroval.h $lib/libkestroval.so
    $lib/pkgconfig/kestroval.pc $lib/cmake/kestroval/kestrovalConfig.cmake
    $lib/cmake/kestroval/kestrovalConfigVersion.cmake $lib/cmake/kestroval/kestrovalTargets.cmake
    $lib/cmake/kestroval/kestrovalTargets-relwithdebinfo.cmake $man3/libkestroval.3.gz
    $(for f in $functions; do echo "$man3/$f.3.gz"; done)"

runtime=$packages/libkestroval2_${version}_${arch}.deb
if [ -f "$runtime" ]; then
    deps=$(dpkg-deb -f "$runtime" Depends)
    for wanted in $depends; do
        echo "$deps" | grep -Eq "(^|, )$wanted( |,|$)" || fail "libkestroval2 does not depend on $wanted"
    done
    # No symbol version tells of the library loaded on first use.
    echo "$deps" | grep -Eq "(^|, )libsystemd0 \(>= 221\)(,|$)" || fail "libkestroval2 does not depend on libsystemd0 (>= 221)"
    [ "$(echo "$deps" | tr ',' '\n' | wc -l)" -eq "$(echo $depends | wc -w)" ] ||
        fail "libkestroval2 has other Depends: $deps"
    control=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -t | sed 's|^\./||; /^$/d' | LC_ALL=C sort | tr '\n' ' ')
    # ldconfig runs by trigger: the package has no maintainer scripts.
    [ "$control" = "control md5sums shlibs symbols triggers " ] || fail "libkestroval2's control files: $control"
    dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' ||
        fail "libkestroval2 does not activate the ldconfig trigger"
    shlibs=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs | grep -v '^#')
    [ "$shlibs" = "libkestroval 2 libkestroval2 (>= 2.4.0)" ] || fail "shlibs: '$shlibs'"
    # The symbols file lists exactly what the library exports: a symbol
    # added or lost fails here (-c4), as in the package build.
    dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./symbols >"$out/symbols"
    [ "$(grep -v '^ *#' "$out/symbols")" = "$(grep -v '^ *#' "$source_dir/debian/libkestroval2.symbols" |
        sed 's/#MINVER#/(>= 2.4.0)/; s/#MINVER#//')" ] ||
        [ "$(grep -v '^ *#' "$out/symbols")" = "$(grep -v '^ *#' "$source_dir/debian/libkestroval2.symbols")" ] ||
        fail "the packaged symbols file is not debian/libkestroval2.symbols: $(cat "$out/symbols")"
    dpkg-gensymbols -c4 -plibkestroval2 -v"$version" -a"$arch" -P"$out/libkestroval2" \
        -e"$out/libkestroval2/$lib/libkestroval.so.2.4.0" -I"$out/symbols" -O"$out/symbols.generated" ||
        fail "dpkg-gensymbols -c4: the library's symbols are not those of src/debian/symbols"
    info=$(file -L "$out/libkestroval2/$lib/libkestroval.so.2")
    echo "$info" | grep -q ", stripped" || fail "the packaged library is not stripped: $info"
    # Stripping keeps what the library may load, for the tools that read it.
    readelf --notes "$out/libkestroval2/$lib/libkestroval.so.2" | grep -Eq '^ *FDO .*0x407c0c0a' ||
        fail "the packaged library lost its dlopen note"
    [ "$(dpkg-deb -f "$packages/libkestroval-dev_${version}_${arch}.deb" Depends)" = "libkestroval2 (= $version)" ] ||
        fail "libkestroval-dev Depends: $(dpkg-deb -f "$packages/libkestroval-dev_${version}_${arch}.deb" Depends)"
    # man kestroval_get finds the library's page.
    for f in $functions; do
        [ "$(readlink "$out/libkestroval-dev/$man3/$f.3.gz")" = libkestroval.3.gz ] ||
            fail "$man3/$f.3.gz is not a link to libkestroval.3.gz"
    done
    check_elf library "$out/libkestroval2/$lib/libkestroval.so.2.4.0" "${ceilings[0]}"
    check_debug_package libkestroval2 "$lib/libkestroval.so.2.4.0"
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

tools=$packages/kestroval-tools_${version}_${arch}.deb
if [ -f "$tools" ]; then
    check_package kestroval-tools utils foreign "usr/bin/kestroval usr/share/man/man1/kestroval.1.gz
        usr/share/bash-completion/completions/kestroval"
fi
if [ -f "$tools" ]; then
    deps=$(dpkg-deb -f "$tools" Depends)
    echo "$deps" | grep -Eqx "libc6 \(>= [0-9.]+\)" ||
        fail "kestroval-tools Depends: $deps"
    check_program tool "$tools" usr/bin/kestroval usr/share/man/man1/kestroval.1.gz "libc.so.6 $loader"
    check_elf tool "$out/kestroval-tools/usr/bin/kestroval" "${ceilings[1]}"
    check_debug_package kestroval-tools usr/bin/kestroval
fi

service=$packages/kestroval-service_${version}_${arch}.deb
if [ -f "$service" ]; then
    check_package kestroval-service admin foreign "usr/sbin/kestrovald usr/share/man/man8/kestrovald.8.gz
        lib/systemd/system/kestrovald.service usr/lib/sysusers.d/kestroval.conf
        usr/share/dbus-1/system.d/com.vurn.KestrovalParameters1.conf
        usr/share/dbus-1/system-services/com.vurn.KestrovalParameters1.service
        usr/share/dbus-1/interfaces/com.vurn.KestrovalParameters1.xml
        etc/init.d/kestrovald etc/logrotate.d/kestrovald usr/share/doc/kestroval-service/README.Debian"
fi
if [ -f "$service" ]; then
    deps=$(dpkg-deb -f "$service" Depends)
    # What it needs to run, not systemd as init.
    echo "$deps" | grep -Eqx 'libc6 \(>= [0-9.]+\), libsystemd0 \(>= [0-9.]+\), dbus-system-bus \| dbus, dbus-bin, systemd-standalone-sysusers \| systemd-sysusers' ||
        fail "kestroval-service Depends: $deps"
    [ "$(dpkg-deb -f "$service" Pre-Depends)" = "init-system-helpers (>= 1.54~)" ] ||
        fail "kestroval-service Pre-Depends: $(dpkg-deb -f "$service" Pre-Depends)"
    check_program service "$service" usr/sbin/kestrovald usr/share/man/man8/kestrovald.8.gz "libc.so.6 libsystemd.so.0 $loader"
    check_elf service "$out/kestroval-service/usr/sbin/kestrovald" "${ceilings[2]}"
    check_debug_package kestroval-service usr/sbin/kestrovald
    grep -qx "ExecStart=/usr/sbin/kestrovald --keep HWID" "$out/kestroval-service/lib/systemd/system/kestrovald.service" ||
        fail "the packaged unit does not start /usr/sbin/kestrovald --keep HWID"
    grep -qx "DAEMON=/usr/sbin/kestrovald" "$out/kestroval-service/etc/init.d/kestrovald" ||
        fail "the packaged init script does not run /usr/sbin/kestrovald"
    [ "$(stat -c %a "$out/kestroval-service/etc/init.d/kestrovald")" = 755 ] || fail "the init script is not executable"
    control=$(dpkg-deb --ctrl-tarfile "$service" | tar -t | sed 's|^\./||; /^$/d' | LC_ALL=C sort | tr '\n' ' ')
    [ "$control" = "conffiles control md5sums postinst postrm preinst prerm " ] || fail "kestroval-service's control files: $control"
    conffiles=$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./conffiles | LC_ALL=C sort)
    [ "$conffiles" = "$(printf '/etc/init.d/kestrovald\n/etc/logrotate.d/kestrovald')" ] ||
        fail "kestroval-service's conffiles: $conffiles"
    # The scripts through the helpers: systemctl only for daemon-reload.
    scripts=$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./postinst ./prerm ./postrm)
    echo "$scripts" | grep -v '^ *#' | grep -w systemctl | grep -vq 'systemctl --system daemon-reload' &&
        fail "a maintainer script calls systemctl: $(echo "$scripts" | grep -w systemctl)"
    for script in postinst prerm postrm; do
        sh -n <(dpkg-deb --ctrl-tarfile "$service" | tar -xO "./$script") || fail "$script is not a valid shell script"
    done
    # The group before the service starts; then both inits' helpers.
    postinst=$(dpkg-deb --ctrl-tarfile "$service" | tar -xO ./postinst)
    for wanted in 'systemd-sysusers .*kestroval.conf' 'deb-systemd-helper enable .kestrovald.service' \
        'update-rc.d kestrovald defaults' 'deb-systemd-invoke .*kestrovald.service' \
        'invoke-rc.d --skip-systemd-native kestrovald'; do
        echo "$postinst" | grep -q "$wanted" || fail "the postinst does not call $wanted"
    done
    [ "$(echo "$postinst" | grep -n 'systemd-sysusers' | head -n 1 | cut -d: -f1)" -lt \
        "$(echo "$postinst" | grep -n 'deb-systemd-invoke' | head -n 1 | cut -d: -f1)" ] ||
        fail "the postinst starts the service before it makes the group"
fi

# Every package has a synopsis of its own.
[ "$(printf '%s\n' "${synopses[@]}" | LC_ALL=C sort -u | wc -l)" -eq ${#synopses[@]} ] ||
    fail "packages share a synopsis: $(printf '%s; ' "${synopses[@]}")"

# lintian as Debian's archive runs it, pedantic and with the informational
# tags: no error and no warning for any package; what remains is shown.
lintian -I -E --pedantic --fail-on error,warning "$packages"/*_"$arch".deb >"$out/lintian.log" 2>&1 </dev/null
lintian_status=$?
echo "lintian -I -E --pedantic:"
grep -v '^running with root privileges' "$out/lintian.log" | sed 's/^/  /'
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (status $lintian_status)"

[ "$failures" -eq 0 ] && echo "packages OK"
exit $((failures > 0))
