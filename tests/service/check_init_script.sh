#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The init script for devices without systemd, run as sysvinit runs it: it
# starts, queries, restarts and stops the built service on a system bus
# configured as Debian's with the shipped policy, in a private mount
# namespace (a tmpfs on /run and on /var, and the test's own users and
# /etc/default). Start must return with the bus name owned by the
# service's own process, running as the unit runs it; it must fail, leaving
# nothing running, when the service exits and when the bus never answers.
#
#   check_init_script.sh INIT_SCRIPT DAEMON TOOL POLICY EMULATOR
#
# Under an emulator the test is skipped: start-stop-daemon tells the
# service by its executable, which under qemu-user is the emulator's.
set -u
init=$1 daemon=$2 tool=$3 policy=$4 emulator=${5:-}
if [ "${KESTROVAL_INIT_SANDBOX:-}" != 1 ]; then
    [ -z "$emulator" ] || { echo "the service runs under $emulator, which start-stop-daemon cannot tell from the service: skipped"; exit 77; }
    [ "$(id -u)" -eq 0 ] || { echo "needs root for a private /run, /var and bus: skipped"; exit 77; }
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin KESTROVAL_INIT_SANDBOX=1 \
        unshare --mount --propagation private bash "$0" "$@"
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

# The sandbox: nothing here reaches the machine's own /run, /var or /etc.
mount -t tmpfs kestroval-init /run || die "a tmpfs on /run"
mount -t tmpfs kestroval-init-var /var || die "a tmpfs on /var"
mkdir -p /var/lib /var/log /run/sandbox/etc /run/sandbox/default /run/sandbox/policy /run/sandbox/empty
ln -s /run /var/run
cat >/run/sandbox/etc/passwd <<'EOF'
root:x:0:0:root:/root:/bin/sh
messagebus:x:100:101::/nonexistent:/usr/sbin/nologin
kwriter:x:903:903:parameter writer:/nonexistent:/usr/sbin/nologin
EOF
cat >/run/sandbox/etc/group <<'EOF'
root:x:0:
messagebus:x:101:
kwriter:x:903:
kestroval:x:950:kwriter
EOF
printf 'passwd: files\ngroup: files\nshadow: files\n' >/run/sandbox/etc/nsswitch.conf
for file in passwd group nsswitch.conf; do
    mount --bind "/run/sandbox/etc/$file" "/etc/$file" || die "bind mount over /etc/$file"
done
cp "$policy" /run/sandbox/policy/
mount --bind /run/sandbox/policy /usr/share/dbus-1/system.d || die "the shipped policy"
[ -d /etc/dbus-1/system.d ] && mount --bind /run/sandbox/empty /etc/dbus-1/system.d
if [ -e /etc/dbus-1/system-local.conf ]; then
    echo '<busconfig/>' >/run/sandbox/system-local.conf
    mount --bind /run/sandbox/system-local.conf /etc/dbus-1/system-local.conf
fi
mount --bind /run/sandbox/default /etc/default || die "bind mount over /etc/default"
# The script as packaged, running the built service.
sed "s|^DAEMON=.*|DAEMON=$daemon|" "$init" >/run/sandbox/kestrovald
chmod 755 /run/sandbox/kestrovald

bus_pid=""
start_bus() {
    mkdir -p /run/dbus
    dbus-daemon --config-file=/usr/share/dbus-1/system.conf --fork >/dev/null || die "dbus-daemon did not start"
    bus_pid=$(cat /run/dbus/pid)
}
stop_bus() {
    [ -n "$bus_pid" ] && kill -CONT "$bus_pid" 2>/dev/null && kill "$bus_pid"
    rm -f /run/dbus/pid
    bus_pid=""
}
pid=""
trap '/run/sandbox/kestrovald stop >/dev/null 2>&1; [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; stop_bus' EXIT

script() { /run/sandbox/kestrovald "$@" 2>&1; }
# alive PID: the process exists and is no zombie.
alive() { [ -r "/proc/$1/stat" ] && ! awk '{ exit !($3 == "Z" || $3 == "X") }' "/proc/$1/stat"; }
owner() {
    dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:com.vurn.KestrovalParameters1 2>/dev/null |
        sed -n 's/^ *uint32 //p'
}
field() { sed -n "s/^$2:[[:space:]]*//p" "/proc/$1/status"; }

start_bus

# Started: the name is owned, by the process of the pid file, as the unit
# runs it; the folders made with their modes; the log root's alone.
output=$(script start) || fail "start: $output"
pid=$(cat /run/kestrovald.pid 2>/dev/null)
[ -n "$pid" ] && alive "$pid" || die "start left no running service: $output; log: $(cat /var/log/kestrovald.log)"
owned_by=$(owner)
[ "$owned_by" = "$pid" ] || fail "start returned, but com.vurn.KestrovalParameters1 is owned by '$owned_by', not $pid"
[ "$(field "$pid" CapBnd)" = 0000000000000001 ] || fail "the service's bounding set is $(field "$pid" CapBnd), not CAP_CHOWN alone"
[ "$(field "$pid" CapEff)" = 0000000000000001 ] || fail "the service's capabilities are $(field "$pid" CapEff)"
[ "$(field "$pid" NoNewPrivs)" = 1 ] || fail "the service may gain privileges"
[ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" = "$daemon --keep HWID " ] ||
    fail "the service runs as '$(tr '\0' ' ' <"/proc/$pid/cmdline")'"
[ "$(stat -c %a /var/lib/kestroval)" = 700 ] || fail "the store's folder has mode $(stat -c %a /var/lib/kestroval)"
[ "$(stat -c %a /run/libkestroval)" = 755 ] || fail "/run/libkestroval has mode $(stat -c %a /run/libkestroval)"
[ "$(stat -c %a /var/log/kestrovald.log)" = 600 ] || fail "the log has mode $(stat -c %a /var/log/kestrovald.log)"
grep -q 'serving 0 parameters' /var/log/kestrovald.log || fail "the log does not tell of the start: $(cat /var/log/kestrovald.log)"

# Queried: status, and a write and a read through the tool.
output=$(script status) || fail "status of a running service: $output"
"$tool" set MODEL='Kestrel 7' || fail "kestroval set through the started service"
[ "$("$tool" get MODEL)" = 'Kestrel 7' ] || fail "kestroval get after set: $("$tool" get MODEL 2>&1)"

# Started again: nothing new.
output=$(script start) || fail "start of a running service: $output"
[ "$(cat /run/kestrovald.pid)" = "$pid" ] || fail "a second start replaced the service"

# Restarted: a new process serves what the store holds.
output=$(script restart) || fail "restart: $output"
new_pid=$(cat /run/kestrovald.pid 2>/dev/null)
[ -n "$new_pid" ] && [ "$new_pid" != "$pid" ] && ! alive "$pid" || fail "restart did not replace the service: $output"
owned_by=$(owner)
[ "$owned_by" = "$new_pid" ] || fail "after restart the name is owned by '$owned_by', not $new_pid"
rm -r /run/libkestroval
output=$(script force-reload) || fail "force-reload: $output"
[ "$("$tool" get MODEL)" = 'Kestrel 7' ] || fail "not published again after a restart: $("$tool" get MODEL 2>&1)"
pid=$(cat /run/kestrovald.pid)

# Stopped, twice: the process and its pid file are gone.
output=$(script stop) || fail "stop: $output"
! alive "$pid" || fail "stop left the service running"
[ ! -e /run/kestrovald.pid ] || fail "stop left the pid file"
script status >/dev/null
[ $? -eq 3 ] || fail "status of a stopped service is not 3"
output=$(script stop) || fail "stop of a stopped service: $output"

# A service killed outright: status says so, and start works again.
script start >/dev/null || fail "start after stop"
pid=$(cat /run/kestrovald.pid 2>/dev/null)
[ -n "$pid" ] || die "start after stop made no pid file"
kill -KILL "$pid"
while alive "$pid"; do sleep 0.1; done
script status >/dev/null
[ $? -eq 1 ] || fail "status of a killed service with its pid file is not 1"
output=$(script start) || fail "start after a crash: $output"
[ "$(owner)" = "$(cat /run/kestrovald.pid)" ] || fail "after a crash start did not bring the service back"
script stop >/dev/null

# The service exits (no bus): start fails at once, nothing runs.
stop_bus
output=$(script start) && fail "start succeeded without a bus: $output"
echo "$output" | grep -q 'exited before it owned com.vurn.KestrovalParameters1' ||
    fail "start without a bus does not say the service exited: $output"
[ ! -e /run/kestrovald.pid ] || fail "a failed start left its pid file"
grep -q 'cannot connect to the system bus' /var/log/kestrovald.log || fail "the log does not say why"

# A bus that never answers: start gives up after START_TIMEOUT and stops
# the service it started.
start_bus
echo 'START_TIMEOUT=2' >/run/sandbox/default/kestrovald
kill -STOP "$bus_pid"
script start >/run/sandbox/start.out 2>&1 &
starting=$!
while [ ! -s /run/kestrovald.pid ] && kill -0 "$starting" 2>/dev/null; do sleep 0.1; done
pid=$(cat /run/kestrovald.pid 2>/dev/null)
wait "$starting" && fail "start succeeded on a bus that never answers: $(cat /run/sandbox/start.out)"
grep -q 'did not own com.vurn.KestrovalParameters1 within 2 s; stopped' /run/sandbox/start.out ||
    fail "start on a hung bus: $(cat /run/sandbox/start.out)"
[ -n "$pid" ] && ! alive "$pid" || fail "a start that timed out left the service running (pid '$pid')"
[ ! -e /run/kestrovald.pid ] || fail "a start that timed out left its pid file"
kill -CONT "$bus_pid"
echo 'START_TIMEOUT=soon' >/run/sandbox/default/kestrovald
output=$(script start) && fail "start with START_TIMEOUT=soon: $output"
rm /run/sandbox/default/kestrovald

[ "$failures" -eq 0 ] && echo "init script OK"
exit $((failures > 0))
