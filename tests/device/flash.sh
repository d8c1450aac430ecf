# SPDX-License-Identifier: LGPL-2.1-or-later
# shellcheck shell=sh disable=SC2154 # share and the check helpers: checks.sh
# The store on flash, sourced by checks.sh for its phase "flash": a
# simulated NAND with UBI and UBIFS, the service from its unit with --store
# on that mount, and rounds of two writers streaming requests while the
# kernel emulates a power cut (UBI's tst_emulate_power_cut or UBIFS's
# tst_recovery), or while the service is killed; after each, the flash is
# recovered (detached, attached, mounted with every chk_* check on) and the
# service started again, and the store must hold every answered request,
# whole, and at most the one in flight besides.
#
# The share's file flash-rounds says how many rounds of each kind to run:
# "UBI_ROUNDS UBIFS_ROUNDS KILL_ROUNDS" (20 20 3 without it).

flash=/mnt/flash
fnotes=/run/kestroval-flash
debugfs=/sys/kernel/debug
dropin=/run/systemd/system/kestrovald.service.d/flash.conf
# Each request: two records of "N:" FILLER ":N".
flash_filler=4000
# UBI cuts at a random one between the min-th and the max-th write of an
# erase counter or volume header, each new eraseblock costing one.
cut_min=1 cut_max=8
# How long a round waits for its cut before it gives up on it.
cut_wait=90
# The UBIFS rounds' ballast: parameters of that many bytes each.
ballast_count=3 ballast_bytes=60000

# Uncompressed: the writers' values compress to almost nothing, and the
# rounds want each request to fill the flash as the same bytes would.
flash_mount() {
    mount -t ubifs -o compr=none ubi0:store "$flash"
}
# The state after an unmount and a mount, with /run emptied as at a
# reboot, is the one listed before.
flash_remount_same() {
    systemctl stop kestrovald.service && umount "$flash" && flash_mount &&
        find /run/libkestroval -maxdepth 1 -type f -delete && systemctl start kestrovald.service &&
        kestroval list | cmp - "$fnotes/before-remount"
}
flash_setup() {
    mkdir -p "$fnotes" "$flash"
    # The kernel's messages stay in its buffer: the console would slow
    # every round down with the cuts' stack traces.
    dmesg -n 1
    modprobe nandsim first_id_byte=0x20 second_id_byte=0xa1 third_id_byte=0x00 fourth_id_byte=0x15 &&
        modprobe ubi && modprobe ubifs || return 1
    [ "$(cat /sys/class/mtd/mtd0/size)" = 134217728 ] && [ "$(cat /sys/class/mtd/mtd0/writesize)" = 2048 ] ||
        { echo "mtd0 is not a NAND of 128 MiB with pages of 2 KiB"; return 1; }
    ubiformat /dev/mtd0 -y -q && ubiattach -m 0 >/dev/null && flash_checks 1 && ubimkvol /dev/ubi0 -N store -m >/dev/null || return 1
    # For UBIFS's cuts, the smallest journal UBIFS takes, 3 eraseblocks:
    # full before UBIFS would start a commit of its own in the background,
    # so the writer that fills it commits it, in its own call. That writer
    # is the service inside its commit, and UBIFS's emulation cuts mostly
    # while it commits.
    if [ "${1:-0}" -gt 0 ]; then
        mkfs.ubifs -x none -j $((3 * $(cat /sys/class/ubi/ubi0_0/usable_eb_size))) /dev/ubi0_0 >/dev/null || return 1
    fi
    flash_mount && chmod 0700 "$flash"
}

# The unit itself, sandbox and all, with the store on the flash and a
# restart limit that no number of rounds reaches. The service allows one
# instance: the unit is stopped before it changes.
flash_service() {
    systemctl stop kestrovald.service || return 1
    program=$(systemctl show -P ExecStart kestrovald.service | sed -n 's/^{ path=\([^ ;]*\) .*/\1/p')
    [ -x "$program" ] || { echo "no program in the unit's ExecStart"; return 1; }
    mkdir -p "${dropin%/*}"
    cat >"$dropin" <<EOF
[Unit]
StartLimitIntervalSec=1h
StartLimitBurst=10000

[Service]
ExecStart=
ExecStart=$program --store $flash --keep HWID
ReadWritePaths=$flash
EOF
    systemctl daemon-reload && systemctl start kestrovald.service &&
        [ "$(systemctl show -P ExecMainStatus kestrovald.service)" = 0 ] && service_active
}

# The service's log since the cursor in the file $1.
service_log_since() {
    journalctl -q -o cat -u kestrovald.service --after-cursor="$(cat "$1")"
}
journal_cursor() {
    journalctl -q -n 0 --show-cursor | sed -n 's/^-- cursor: //p' >"$1"
}

# Who met the cut and in what, from the kernel's messages of the round: the
# first task named in a stack trace after the cut, and that trace's
# outermost call in UBIFS (ubifs_create, do_rename, ubifs_fsync, ...) or,
# for UBI's own thread, in UBI.
cut_place() {
    awk -v mark="$1" '
        index($0, mark) { cut = 1 }
        !cut { next }
        /Comm: / && comm == "" { comm = $0; sub(/.*Comm: /, "", comm); sub(/ .*/, "", comm); tracing = 1; next }
        tracing && /\[<[0-9a-f]+>\] / {
            f = $0; sub(/.*\] /, "", f); sub(/\+.*/, "", f)
            if ($0 ~ /\[ubifs\]$/) in_ubifs = f
            else if ($0 ~ /\[ubi\]$/) in_ubi = f
        }
        tracing && /^\[ *[0-9.]+\] $/ { tracing = 0 }
        END { if (cut) print (comm == "" ? "?" : comm), (in_ubifs != "" ? in_ubifs : in_ubi != "" ? in_ubi : "?") }'
}

# Every chk_* check of UBI and UBIFS on (1) or off (0). On from the attach
# through the service's start and the checks of a round; off while the
# writers stream, which they would slow down several times.
flash_checks() {
    for f in "$debugfs"/ubi/ubi0/chk_* "$debugfs"/ubifs/chk_*; do echo "$1" >"$f"; done
}

# After a cut: the service stopped, the flash unmounted, detached, attached
# and mounted again with every check on, then the service started on an
# emptied /run/libkestroval, as after a reboot: what readers find then
# comes from the store.
flash_recover() {
    systemctl stop kestrovald.service
    dmesg -C
    umount "$flash" && ubidetach -m 0 >/dev/null && ubiattach -m 0 >/dev/null && flash_checks 1 &&
        flash_mount || return 1
    dmesg >"$fnotes/recovery-kernel-$kind-$number"
    sed -n 's/^\[ *[0-9.]*\] //p' "$fnotes/recovery-kernel-$kind-$number" |
        grep -E 'UBIFS.*(recover|corrupt|clean|drop)|UBIFS (error|warning)|ubi0.*(error|warning|corrupt|scrub|fixable)' |
        grep -v 'bad PEBs: 0, corrupted PEBs: 0' >>"$fnotes/recovery-$kind"
    find /run/libkestroval -maxdepth 1 -type f -delete
    systemctl start kestrovald.service
}

# UBIFS's emulation picks at the first write after it is armed how long to
# wait: no time at all, up to a minute, or up to 10,000 writes. A long wait
# is not waited for: a new mount gives a new pick.
ubifs_arm() {
    while :; do
        dmesg -C
        echo 1 >"$debugfs/ubifs/ubi0_0/tst_recovery" || return 1
        touch "$flash" && sync "$flash"
        # shellcheck disable=SC2046 # words wanted
        set -- $(dmesg | sed -n 's/.*power_cut_emulated.*: failing after \([0-9]*\)\(ms\| calls\)$/\1 \2/p')
        case ${2:-} in
        '') return 0 ;;
        ms) [ "$1" -gt 5000 ] || return 0 ;;
        calls) [ "$1" -gt 600 ] || return 0 ;;
        esac
        rearmed=$((rearmed + 1))
        systemctl stop kestrovald.service && umount "$flash" && flash_mount &&
            systemctl start kestrovald.service || return 1
    done
}

# flash_round KIND NUMBER: one round, ubi, ubifs or kill. Appends a line to
# $fnotes/rounds: KIND NUMBER CUT WHO WHERE BEYOND_ANSWERED PROBLEMS...
# SECONDS.
flash_round() {
    kind=$1 number=$2 round_started=$(date +%s)
    rm -f "$fnotes/stop" "$fnotes"/answered-* "$fnotes"/result-*
    problems=""
    flash_checks 0
    case $kind in
    ubi)
        dmesg -C
        # A round that was never armed must not pass for one that held.
        { echo "$cut_min" >"$debugfs/ubi/ubi0/tst_emulate_power_cut_min" &&
            echo "$cut_max" >"$debugfs/ubi/ubi0/tst_emulate_power_cut_max" &&
            echo 3 >"$debugfs/ubi/ubi0/tst_emulate_power_cut"; } || # erase counter and volume headers
            problems="$problems arming-failed"
        mark="emulating a power cut"
        ;;
    ubifs)
        ubifs_arm || problems="$problems arming-failed"
        mark="Power cut emulated"
        ;;
    esac
    writers=""
    for w in W1 W2; do
        kestroval-writer "FLASH_$w" "$(cat "$fnotes/next-$w")" "$flash_filler" "$fnotes/answered-$w" \
            "$fnotes/stop" >"$fnotes/result-$w" 2>&1 &
        writers="$writers $!"
    done
    pids=$writers
    if [ "$kind" = kill ]; then
        sleep "1.$((number % 10))"
        systemctl kill --kill-whom=main --signal=KILL kestrovald.service
        sleep 1
    else
        waited=0
        while [ "$waited" -lt $((cut_wait * 5)) ] && ! dmesg 2>/dev/null | grep -q "$mark" &&
            kill -0 $writers 2>/dev/null; do
            sleep 0.2
            waited=$((waited + 1))
        done
        # The writers meet the read-only flash within a request or two.
        waited=0
        while [ "$waited" -lt 50 ] && kill -0 $writers 2>/dev/null; do
            sleep 0.1
            waited=$((waited + 1))
        done
    fi
    : >"$fnotes/stop"
    wait $pids
    cut=no who=- where=-
    if [ "$kind" != kill ] && dmesg 2>/dev/null | grep -q "$mark"; then
        cut=yes
        dmesg >"$fnotes/kernel-$kind-$number"
        # shellcheck disable=SC2046 # words wanted
        set -- $(cut_place "$mark" <"$fnotes/kernel-$kind-$number")
        who=$1 where=$2
        [ "$kind" = ubifs ] && where="$where:$(sed -n 's/.*power_cut_emulated.*: failing in \(.*\)/\1/p' \
            "$fnotes/kernel-$kind-$number" | sed 's/[0-9]\+ //; s/ /_/g' | head -n 1)"
    fi
    if [ "$kind" = kill ]; then
        # systemd starts it again by itself.
        for _ in $(seq 100); do service_active && break; sleep 0.2; done
    else
        flash_recover || problems="$problems recovery-failed"
    fi
    service_active || problems="$problems service-down"

    kestroval list >"$fnotes/list" 2>&1 || problems="$problems list-failed"
    extra=0
    for w in W1 W2; do
        first=$(cat "$fnotes/next-$w")
        answered=$(tail -n 1 "$fnotes/answered-$w" 2>/dev/null)
        [ -n "$answered" ] || answered=$((first - 1))
        a=$(sed -n "s/^FLASH_${w}_A='\(.*\)'\$/\1/p" "$fnotes/list")
        b=$(sed -n "s/^FLASH_${w}_B='\(.*\)'\$/\1/p" "$fnotes/list")
        n=${a%%:*}
        case $n in '' | *[!0-9]*) n=0 ;; esac
        # Nothing at all is right only while nothing was ever answered.
        if [ -n "$a$b" ] || [ "$answered" -gt 0 ]; then
            [ "$a" = "$n:$fill:$n" ] && [ "$b" = "$a" ] || problems="$problems $w-torn-or-missing"
        fi
        if [ "$n" -lt "$answered" ]; then
            problems="$problems $w-lost-answered-$answered-holds-$n"
        elif [ "$n" -gt $((answered + 1)) ]; then
            problems="$problems $w-holds-$n-beyond-$answered+1"
        fi
        [ "$n" -gt "$answered" ] && extra=$((extra + n - answered))
        # After a cut, what fails must fail as MediaError.
        if [ "$cut" = yes ] && grep -q failed "$fnotes/result-$w" && ! grep -q 'failed with EIO' "$fnotes/result-$w"; then
            problems="$problems $w-$(sed 's/.*failed with //' "$fnotes/result-$w")"
        fi
        [ "$n" -gt 0 ] && echo $((n + 1)) >"$fnotes/next-$w"
    done
    [ "$extra" -le 1 ] || problems="$problems $extra-beyond-answered"
    grep -v '^FLASH_W' "$fnotes/list" | cmp -s - "$fnotes/base" || problems="$problems base-changed"
    echo "$kind $number $cut $who $where $extra${problems:- none} $(($(date +%s) - round_started))" >>"$fnotes/rounds"
}

# flash_rounds KIND COUNT: the rounds of one kind, and what the service
# logged meanwhile about its store (never a value).
flash_rounds() {
    journal_cursor "$fnotes/cursor"
    for i in $(seq "$2"); do flash_round "$1" "$i"; done
    service_log_since "$fnotes/cursor" | grep -E 'left by an unfinished|damaged|cannot' |
        sed 's/generation [0-9]*/generation N/; s/damaged-[0-9.]*/damaged-T/' >"$fnotes/service-$1"
}

# The rounds of one kind as checks and figures.
flash_report() {
    kind=$1 what=$2
    awk -v kind="$kind" '$1 == kind' "$fnotes/rounds" >"$fnotes/rounds-$kind"
    rounds=$(wc -l <"$fnotes/rounds-$kind")
    cuts=$(awk '$3 == "yes"' "$fnotes/rounds-$kind" | wc -l)
    if [ "$kind" != kill ]; then
        echo "info - $what: $cuts of $rounds rounds reached the cut, $(awk '$3 == "yes" && $4 == "kestrovald"' \
            "$fnotes/rounds-$kind" | wc -l) of them in the middle of one of the service's commits;" \
            "who met it, in what (outermost UBIFS call, and for UBIFS's cuts the eraseblock):" \
            "$(awk '$3 == "yes" { print $4, $5 }' "$fnotes/rounds-$kind" | sort | uniq -c | sed 's/^ *//' |
                tr '\n' ',' | sed 's/,$//; s/,/, /g')"
        echo "info - $what: recovery logged:" \
            "$(sed 's/[0-9]\+/N/g' "$fnotes/recovery-$kind" | sort | uniq -c | sed 's/^ *//' | tr '\n' ';' |
                sed 's/;$//; s/;/; /g')"
        echo "info - $what: the service logged about its store:" \
            "$(sort "$fnotes/service-$kind" 2>/dev/null | uniq -c | sed 's/^ *//' | tr '\n' ';' | sed 's/;$//; s/;/; /g')"
    fi
    [ "$kind" != ubifs ] || echo "info - $what: $rearmed times the emulation picked a wait of over 5 s or 600 writes, and a new mount a new pick"
    echo "info - $what: a round took $(awk '{ print $NF }' "$fnotes/rounds-$kind" | sort -n |
        awk '{ a[NR] = $1 } END { print a[1] " to " a[NR] " s, median " a[int((NR + 1) / 2)] }') s;" \
        "the request in flight stored after $(awk '$6 == 1' "$fnotes/rounds-$kind" | wc -l) rounds"
    if [ "$kind" = ubifs ]; then
        inside=$(awk '$3 == "yes" && $4 == "kestrovald"' "$fnotes/rounds-$kind" | wc -l)
        if [ "$rounds" -gt 0 ] && [ $((2 * inside)) -ge "$rounds" ]; then
            ok "$what: $inside of $rounds rounds cut inside one of the service's commits"
        else
            fail "$what: at least half the rounds cut inside one of the service's commits" "$inside of $rounds"
        fi
    fi
    bad=$(awk '$7 != "none" { $1 = ""; print "round" $0 }' "$fnotes/rounds-$kind" | tr '\n' ';')
    if [ "$rounds" -gt 0 ] && [ -z "$bad" ]; then
        ok "$what, $rounds rounds: the service back every time; every answered request stored and published, none torn, at most the one in flight besides; failures after a cut all MediaError"
    else
        fail "$what, $rounds rounds" "${bad:-no round ran}"
    fi
}

phase_flash() {
    service_installed || check "dpkg installs the packages on the flash device" dpkg -i "$share"/debs/*.deb
    cp "$share/writer" /usr/local/bin/kestroval-writer
    if ! service_installed; then
        skip "the store on flash" "no kestroval-service package in this build"
        return
    fi
    # shellcheck disable=SC2046 # words wanted
    set -- $(cat "$share/flash-rounds" 2>/dev/null)
    ubi_rounds=${1:-20} ubifs_rounds=${2:-20} kill_rounds=${3:-3}
    fill=$(head -c "$flash_filler" /dev/zero | tr '\0' x)
    started=$(date +%s)
    check "a simulated NAND of 128 MiB with 2 KiB pages, UBI attached, UBIFS mounted" flash_setup "$ubifs_rounds"
    mountpoint -q "$flash" || return
    check "kestrovald from its unit, sandbox and all, with its store on the flash" flash_service
    service_active || return
    # Parameters besides the writers': every commit rewrites them too.
    set --
    for i in $(seq 20); do set -- "$@" "BASE_$i=value $i of the store on flash"; done
    check "the base parameters are set" kestroval set HWID=7d4.1 "$@"
    kestroval list >"$fnotes/base"
    echo 1 >"$fnotes/next-W1"
    echo 1 >"$fnotes/next-W2"
    : >"$fnotes/rounds"

    rearmed=0
    if [ "$ubi_rounds" -gt 0 ]; then
        flash_rounds ubi "$ubi_rounds"
        flash_report ubi "power cuts by UBI (tst_emulate_power_cut, at header write $cut_min to $cut_max)"
    fi
    if [ "$ubifs_rounds" -gt 0 ]; then
        # Ballast that every commit rewrites: with it each commit fills more
        # than an eraseblock of the journal, and the service commits the
        # journal every request or two.
        set --
        for i in $(seq "$ballast_count"); do set -- "$@" "BALLAST_$i=$i$(head -c "$ballast_bytes" /dev/zero | tr '\0' b)"; done
        check "the UBIFS rounds' ballast is set" kestroval set "$@"
        kestroval list | grep -v '^FLASH_W' >"$fnotes/base"
        flash_rounds ubifs "$ubifs_rounds"
        flash_report ubifs "power cuts by UBIFS (tst_recovery)"
    fi
    if [ "$kill_rounds" -gt 0 ]; then
        flash_rounds kill "$kill_rounds"
        flash_report kill "kill -9 of the service"
    fi

    kestroval list >"$fnotes/before-remount"
    check "the whole state is back after an unmount and a mount" flash_remount_same
    echo "info - the store on flash: $(($(date +%s) - started)) s for all of it"
    # For the reader of a failure: each round's line, its kernel's messages.
    cp -r "$fnotes" "$share/flash-notes"
}
