#!/bin/sh
# SPDX-License-Identifier: LGPL-2.1-or-later
# The checks inside the booted device, one phase per boot: the host's driver
# (scripts/device-test.sh) writes the phase to its share and boots the
# device, whose test unit runs this script from the share.
#
#   checks.sh "PHASE..."
#
# PHASE: install, boot, reboot-then-crash, after-crash or flash
# (tests/device/flash.sh, beside this script); several run one after the
# other in one boot.
#
# Each check prints one line, "ok - WHAT", "FAIL - WHAT: WHY" or
# "skip - WHAT: WHY"; "info - " lines carry figures. The service's checks
# run where the kestroval-service package is installed and are skipped
# otherwise.
set -u
share=/mnt/host
# The test's own notes, on the device's disk so that they outlive a boot.
notes=/var/lib/kestroval-device-test
writer=kwriter plain=kplain netcfg=knet wifi=kwifi
export LC_ALL=C

ok() { echo "ok - $1"; }
fail() { echo "FAIL - $1: $2"; }
skip() { echo "skip - $1: $2"; }
# check WHAT COMMAND...: the command's exit status decides; its output is
# the reason when it fails.
check() {
    what=$1
    shift
    if output=$("$@" 2>&1); then ok "$what"; else fail "$what" "$(echo "$output" | tail -n 3 | tr '\n' ' ')"; fi
}
service_active() {
    [ "$(systemctl is-active kestrovald.service)" = active ]
}
service_installed() {
    dpkg-query -W -f='${Status}' kestroval-service 2>/dev/null | grep -q 'install ok installed'
}
# same FILE COMMAND...: the command's output is exactly the file's bytes.
same() {
    expected=$1
    shift
    "$@" >"$notes/actual" || return 1
    cmp "$expected" "$notes/actual"
}
# sorted COMMAND...: the command's output lines in byte order, its status kept.
sorted() {
    "$@" >"$notes/unsorted" || return 1
    sort "$notes/unsorted"
}
published_modes() {
    find /run/libkestroval -mindepth 1 -printf '%f %u %m\n' | sort
}
boot_time() {
    # The test runs inside the boot, which therefore has not finished yet:
    # the figure is the time multi-user.target was reached.
    reached=$(systemctl show -P ActiveEnterTimestampMonotonic multi-user.target)
    echo "info - boot: multi-user.target reached $((reached / 1000000)).$((reached / 100000 % 10)) s after the kernel started"
}

phase_install() {
    mkdir -p "$notes"
    check "dpkg installs the packages, maintainer scripts and all" dpkg -i "$share"/debs/*.deb
    # Programs run from the share fail; copied to the disk they run.
    cp "$share/consumer" /usr/local/bin/kestroval-consumer
    echo "kestroval 2.4.0" >"$notes/expected"
    check "the tool from the package runs" same "$notes/expected" kestroval --version
    useradd --no-create-home "$plain"
    if ! service_installed; then
        skip "the writers group, the unit's enablement" "no kestroval-service package in this build"
        return
    fi
    check "sysusers made the writers group" getent group kestroval
    check "dpkg enabled kestrovald.service" systemctl is-enabled kestrovald.service
    useradd --no-create-home --groups kestroval "$writer"
    # The declarations package's groups: a delegated writer, a reader.
    useradd --no-create-home --groups devnet "$netcfg"
    useradd --no-create-home --groups devwifi "$wifi"
    # A unit that only orders itself after the service, as a device's
    # programs do: at its start the parameters must be there.
    cat >/etc/systemd/system/kestroval-device-later.service <<EOF
[Unit]
After=kestrovald.service

[Service]
Type=oneshot
ExecStart=/bin/sh -c 'rm -rf $notes/seen-later && cp -a /run/libkestroval $notes/seen-later'

[Install]
WantedBy=multi-user.target
EOF
    check "the later unit is enabled" systemctl enable kestroval-device-later.service
    check "root sets a parameter through the service dpkg started" kestroval set DEVICE_SEED=seeded
    printf '%s\n' "DEFAULT_MODEL='Kestrel 7'" "DEFAULT_REGION='eu-west'" >"$notes/expected"
    check "the defaults package of the same dpkg run gave its values at the service's first start" \
        same "$notes/expected" sh -c "kestroval list | grep '^DEFAULT_'"
}

# The factory line, the field and the factory reset, on the service dpkg
# installed with a model's defaults (kestroval-device-defaults).
provisioning_checks() {
    printf '%s\n' '# device 0042' SERIAL=K7-0042 DEFAULT_REGION=us-east >"$notes/factory.conf"
    check "set --file sets a device's values in one request" sh -c "kestroval set --file $notes/factory.conf &&
        [ \"\$(kestroval get -n SERIAL)\" = K7-0042 ] && [ \"\$(kestroval get -n DEFAULT_REGION)\" = us-east ]"
    check "unset removes a parameter" sh -c "kestroval unset SERIAL && ! kestroval get SERIAL 2>/dev/null"
    check "clear --yes erases the values and brings the defaults back" sh -c "kestroval clear --yes &&
        [ \"\$(kestroval get -n DEFAULT_REGION)\" = eu-west ] && [ \"\$(kestroval get -n DEFAULT_MODEL)\" = 'Kestrel 7' ] &&
        ! kestroval get DEVICE_SEED 2>/dev/null && ! kestroval get RT_root 2>/dev/null"
}

# The declarations of kestroval-device-schema, enforced by the service.
declared_checks() {
    check "a MAC address is refused with its rule" sh -c "! kestroval set FACTORY_MAC=001b44113ab7 2>$notes/mac.err &&
        grep -qF 'record 1 (\"FACTORY_MAC\"): not a MAC address (six pairs of hexadecimal digits separated by '\'':'\'')' $notes/mac.err"
    check "a write-once serial is stored once, then refused" sh -c "kestroval set FACTORY_SERIAL=K7-0042 \
        FACTORY_MAC=00:1b:44:11:3a:b7 && ! kestroval set FACTORY_SERIAL=K7-0043 2>$notes/serial.err &&
        grep -q 'write-once: already set' $notes/serial.err && [ \"\$(kestroval get -n FACTORY_SERIAL)\" = K7-0042 ]"
    check "a clear keeps the write-once serial and MAC address" sh -c "kestroval clear --yes &&
        [ \"\$(kestroval get -n FACTORY_SERIAL)\" = K7-0042 ] && [ \"\$(kestroval get -n FACTORY_MAC)\" = 00:1b:44:11:3a:b7 ]"
    check "a readers= file is root:devwifi 0640" sh -c "kestroval set WIFI_PSK='correct horse' &&
        [ \"\$(stat -c '%U:%G %a' /run/libkestroval/WIFI_PSK)\" = 'root:devwifi 640' ]"
    check "an ordinary user cannot read it, a member of its group can" sh -c \
        "! runuser -u $plain -- kestroval get WIFI_PSK 2>/dev/null &&
        [ \"\$(runuser -u $wifi -- kestroval get -n WIFI_PSK)\" = 'correct horse' ]"
    check "a writers= member sets NET_X but not HWID" sh -c "runuser -u $netcfg -- kestroval set NET_X=eth0 &&
        ! runuser -u $netcfg -- kestroval set HWID=7d5 2>$notes/hwid.err &&
        grep -q 'permission denied: not delegated' $notes/hwid.err && [ \"\$(kestroval get -n NET_X)\" = eth0 ]"
}

# round_trip WHO NAME VALUE: WHO sets NAME to VALUE with the tool, and a
# fresh read shows exactly its bytes.
round_trip() {
    who=$1 name=$2 value=$3
    printf %s "$value" >"$notes/expected"
    runuser -u "$who" -- kestroval set "$name=$value" || return 1
    same "$notes/expected" kestroval get -n "$name"
}

phase_boot() {
    boot_time
    fixture_checks
    if ! service_installed; then
        skip "the service's checks" "no kestroval-service package in this build"
        return
    fi
    check "kestrovald is active after boot" service_active
    check "/run/libkestroval is published when a unit ordered after the service starts" \
        sh -c "[ -f $notes/seen-later/DEVICE_SEED ] && diff -r $notes/seen-later /run/libkestroval"

    long=$(head -c 4000 /dev/zero | tr '\0' v)
    newline='two
lines
'
    for who in root "$writer"; do
        check "$who: set then get, a word" round_trip "$who" "RT_$who" word
        check "$who: set then get, an empty value" round_trip "$who" "RT_${who}_empty" ""
        check "$who: set then get, quotes, spaces and a newline" round_trip "$who" "RT_${who}_quoted" "it's \"$newline\" \$x"
        check "$who: set then get, 4000 bytes" round_trip "$who" "RT_${who}_long" "$long"
    done
    check "the writers' own key file: root's, 0440, with an ACL that lets $writer alone read it" writers_key_file
    echo "info - $(ls -l "/run/libkestroval/VURNNSKEY-$writer")"
    check "its user can neither make it writable, nor write or truncate it" key_file_kept_from_its_user

    check "an ordinary user is refused and nothing changes" sh -c \
        "! runuser -u $plain -- kestroval set RT_plain=1 2>/dev/null && ! kestroval get RT_plain 2>/dev/null"
    check "the refusal comes from the system bus's policy" sh -c "runuser -u $plain -- dbus-send --system \
        --print-reply --dest=com.vurn.KestrovalParameters1 /com/vurn/KestrovalParameters1 \
        com.vurn.KestrovalParameters1.SetParameters dict:string:string:RT_plain,1 2>&1 |
        grep 'org.freedesktop.DBus.Error.AccessDenied: Rejected send message'"
    check "an ordinary user may introspect the service" runuser -u "$plain" -- dbus-send --system \
        --print-reply --dest=com.vurn.KestrovalParameters1 /com/vurn/KestrovalParameters1 \
        org.freedesktop.DBus.Introspectable.Introspect

    # The unit's sandbox makes /run read-only but for the run-time directory:
    # the files are staged inside it, so each rename stays on one mount.
    check "the staging folder is inside /run/libkestroval, on its mount, root's and 0700" sh -c \
        "[ \"\$(stat -c '%U %a %m' /run/libkestroval/.staging)\" = \"root 700 \$(stat -c %m /run/libkestroval)\" ]"
    check "the service's log of this boot has no failed publish" sh -c \
        "! journalctl --no-pager -b -u kestrovald.service | grep -e MediaError -e 'cross-device'"
    rm -rf "$notes/run-second"
    cp -a /run/libkestroval "$notes/run-second"
    published_modes >"$notes/modes-second"
    check "a second kestrovald exits 1, as another instance serves the name" sh -c \
        "! /usr/sbin/kestrovald --store $notes/other-store --keep HWID 2>$notes/second.log &&
        grep -q 'another instance of kestrovald serves it' $notes/second.log"
    check "and leaves /run/libkestroval as it was" diff -r "$notes/run-second" /run/libkestroval
    check "and its owners and modes as they were" same "$notes/modes-second" published_modes
    provisioning_checks
    declared_checks

    # The device has no man: the manual pages that Documentation= names are
    # looked for as files instead.
    check "systemd-analyze verify kestrovald.service" systemd-analyze verify --man=no kestrovald.service
    for page in $(systemctl show -P Documentation kestrovald.service | tr -d '"'); do
        page=${page#man:} section=${page##*(}
        page=${page%(*} section=${section%)}
        check "the manual page $page($section) of Documentation= is installed" \
            test -f "/usr/share/man/man$section/$page.$section.gz"
    done
    score=$(systemd-analyze security --no-pager kestrovald.service 2>&1 | grep 'Overall exposure level')
    score=${score##*: } score=${score%% *}
    if [ -n "$score" ] && [ "$(echo "$score <= 1.0" | awk '{ print ($1 <= $3) }')" = 1 ]; then
        ok "systemd-analyze security rates the unit 1.0 or better"
    else
        fail "systemd-analyze security rates the unit 1.0 or better" "exposure '$score'"
    fi
    echo "info - systemd-analyze security: exposure $score"

    check "a C program sets through the library and reads back" kestroval-consumer set CONSUMER_SET "from C"
    check "a unit waiting with kestroval wait starts only after a later kestroval set" waiting_unit_starts_after_set

    check "/run/libkestroval removed: a set within seconds succeeds and every parameter is back" run_dir_comes_back
    check "a key file that root changed by hand is put back as stored, with its ACL" key_file_comes_back

    # What the next boot must find again: the store's parameters as the
    # service publishes them, owners and modes too.
    kestroval list >"$notes/list-before"
    rm -rf "$notes/run-before"
    cp -a /run/libkestroval "$notes/run-before"
    published_modes >"$notes/modes-before"
    echo "info - $(wc -l <"$notes/list-before") parameters stored before the reboot"
}

# Under the unit, /run is read-only to the service: it cannot make the
# directory again, ends with a failure, and the service manager makes it
# anew (RuntimeDirectory=) for the next start, which publishes.
run_dir_comes_back() {
    kestroval set RUN_DIR_BACK=before || return 1
    kestroval list | sed "s/^RUN_DIR_BACK='before'$/RUN_DIR_BACK='after'/" >"$notes/list-back"
    published_modes >"$notes/modes-back"
    rm -rf /run/libkestroval
    tries=0
    until kestroval set RUN_DIR_BACK=after 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || return 1
        sleep 0.1
    done
    same "$notes/list-back" kestroval list && same "$notes/modes-back" published_modes
}

# key_file_form FILE: root's with mode 0440 and an access ACL (ls -l marks
# it with "+") that lets $writer read it, and no one else but root.
key_file_form() {
    # shellcheck disable=SC2012 # only ls shows that a file has an ACL
    [ "$(ls -l "$1" | cut -d ' ' -f 1,3,4)" = '-r--r-----+ root root' ] &&
        runuser -u "$writer" -- cat "$1" >/dev/null && ! runuser -u "$plain" -- cat "$1" 2>/dev/null
}

writers_key_file() {
    kestroval set "VURNNSKEY-$writer=secret" && key_file_form "/run/libkestroval/VURNNSKEY-$writer" &&
        [ "$(runuser -u "$writer" -- cat "/run/libkestroval/VURNNSKEY-$writer")" = secret ]
}

# Each step must fail: a key file's user may read it and change nothing of
# it. (A lease, which no tool of the device takes, is the service's cases'.)
key_file_kept_from_its_user() {
    key=/run/libkestroval/VURNNSKEY-$writer
    kestroval set "VURNNSKEY-$writer=secret" || return 1
    for step in "chmod 600 $key" "printf x >>$key" "printf x >$key" "truncate -s 0 $key"; do
        if runuser -u "$writer" -- sh -c "$step" 2>/dev/null; then
            echo "its user could: $step"
            return 1
        fi
    done
    [ "$(cat "$key")" = secret ] && key_file_form "$key"
}

# The service watches /run/libkestroval: what root changes of a key file by
# hand (its mode, which rewrites its ACL's mask) is put back as stored,
# with its owner, mode and ACL.
key_file_comes_back() {
    key=/run/libkestroval/VURNNSKEY-$writer
    kestroval set "VURNNSKEY-$writer=stored secret" || return 1
    chmod 644 "$key" || return 1
    for _ in $(seq 50); do
        journalctl -b -u kestrovald.service --no-pager |
            grep -q "\"VURNNSKEY-$writer\" in /run/libkestroval was not what the service published" && break
        sleep 0.1
    done
    [ "$(cat "$key")" = "stored secret" ] && key_file_form "$key" &&
        [ "$(runuser -u "$writer" -- cat "$key")" = "stored secret" ]
}

# A unit that waits for a parameter with kestroval wait (ExecStartPre=)
# starts only after a later kestroval set from this script: until then it
# stays in start-pre and its ExecStart= has not run; after the set it runs
# and reads the value that was set.
waiting_unit_starts_after_set() {
    unit=kestroval-device-waiter.service
    cat >"/etc/systemd/system/$unit" <<UNIT
[Unit]
Description=A unit that starts once WAITED_PARAM exists
After=kestrovald.service

[Service]
Type=oneshot
RemainAfterExit=yes
ExecStartPre=/usr/bin/kestroval wait WAITED_PARAM
ExecStart=/bin/sh -c 'kestroval get WAITED_PARAM >$notes/waiter-saw'
TimeoutStartSec=300
UNIT
    rm -f "$notes/waiter-saw"
    systemctl daemon-reload || return 1
    systemctl start --no-block "$unit" || return 1
    for _ in $(seq 300); do
        [ "$(systemctl show -P SubState "$unit")" = start-pre ] && break
        sleep 0.1
    done
    # Given time to go wrong, it must still be waiting.
    sleep 3
    state=$(systemctl show -P ActiveState "$unit")/$(systemctl show -P SubState "$unit")
    [ "$state" = activating/start-pre ] || { echo "before the set: $state"; return 1; }
    [ ! -e "$notes/waiter-saw" ] || { echo "ExecStart= ran before the set"; return 1; }
    kestroval set WAITED_PARAM=arrived || return 1
    for _ in $(seq 600); do
        [ "$(systemctl show -P ActiveState "$unit")" = active ] && break
        sleep 0.1
    done
    state=$(systemctl show -P ActiveState "$unit")/$(systemctl show -P SubState "$unit")
    saw=$(cat "$notes/waiter-saw" 2>/dev/null)
    systemctl stop "$unit"
    rm -f "/etc/systemd/system/$unit"
    systemctl daemon-reload
    [ "$state" = active/exited ] || { echo "after the set: $state"; return 1; }
    [ "$saw" = arrived ] || { echo "it read '$saw'"; return 1; }
}

# The library and the tool on parameter files of the test's own, in a /run
# of a mount namespace of their own: the service's directory is not touched.
fixture_checks() {
    unshare --mount sh "$0" fixture
}
phase_fixture() {
    mount -t tmpfs fixture /run
    mkdir /run/libkestroval
    printf %s 7d4.1 >/run/libkestroval/HWID
    printf %s 'Kestrel 7' >/run/libkestroval/MODEL
    printf %s "it's" >/run/libkestroval/QUOTE
    printf '%s\n' 'Kestrel 7' >"$notes/expected"
    check "the tool's get reads /run/libkestroval" same "$notes/expected" kestroval get MODEL
    printf '%s\n' "HWID='7d4.1'" "MODEL='Kestrel 7'" "QUOTE='it'\\''s'" >"$notes/expected"
    check "the tool's list reads /run/libkestroval" same "$notes/expected" kestroval list
    printf '%s\n' 513025 >"$notes/expected"
    check "the tool's hwid decodes HWID" same "$notes/expected" kestroval hwid
    # The listing comes in the directory's order.
    printf '%s\n' HWID=7d4.1 'MODEL=Kestrel 7' "QUOTE=it's" 'hwid 513025' >"$notes/expected"
    check "a C program built against the -dev package lists and decodes" same "$notes/expected" sorted kestroval-consumer
}

phase_reboot_then_crash() {
    boot_time
    check "kestrovald is active after the reboot" service_active
    check "every value is still there after the reboot" same "$notes/list-before" kestroval list
    check "/run/libkestroval matches the store again, byte for byte" diff -r "$notes/run-before" /run/libkestroval
    check "the published files' owners and modes are as before" same "$notes/modes-before" published_modes

    # A stream of two-record requests until the host pulls the plug. Every
    # request the service answered is noted on the host's side of the share,
    # which outlives the device.
    filler=$(head -c 8192 /dev/zero | tr '\0' x)
    : >"$share/answered"
    n=0
    while :; do
        n=$((n + 1))
        kestroval set "STREAM_A=$n:$filler:$n" "STREAM_B=$n:$filler:$n" ||
            { fail "the stream of writes" "request $n failed"; break; }
        echo "$n" >>"$share/answered"
        [ "$n" -ne 10 ] || : >"$share/streaming"
    done
}

phase_after_crash() {
    boot_time
    check "kestrovald is active after the power cut" service_active
    answered=$(tail -n 1 "$share/answered")
    a=$(kestroval get -n STREAM_A) b=$(kestroval get -n STREAM_B)
    n=${a%%:*}
    echo "info - power cut after $answered answered requests; the store holds request $n"
    filler=$(head -c 8192 /dev/zero | tr '\0' x)
    check "each value is one that was written whole" sh -c "[ '$a' = '$n:$filler:$n' ] && [ '$b' = '$a' ]"
    check "the store holds every answered request and at most the one in flight" \
        sh -c "[ '$n' -ge '$answered' ] && [ '$n' -le $((answered + 1)) ]"
    grep -v '^STREAM_' "$notes/list-before" >"$notes/expected"
    check "the values from before the stream are all there" same "$notes/expected" \
        sh -c "kestroval list | grep -v '^STREAM_'"
}

. "${0%/*}/flash.sh"

[ "${1:-}" != fixture ] || { phase_fixture; exit; }
for phase in ${1:-}; do
    case $phase in
    install) phase_install ;;
    boot) phase_boot ;;
    reboot-then-crash) phase_reboot_then_crash ;;
    after-crash) phase_after_crash ;;
    flash) phase_flash ;;
    *) echo "usage: $0 \"install|boot|reboot-then-crash|after-crash|flash...\"" >&2; exit 2 ;;
    esac
done
[ -n "${1:-}" ] || { echo "usage: $0 \"PHASE...\"" >&2; exit 2; }
# For the reader of a failure: the service's log of this boot (it never
# holds a value).
if service_installed; then
    echo "--- journal of kestrovald.service"
    journalctl --no-pager -b -u kestrovald.service | tail -n 40
fi
