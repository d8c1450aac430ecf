#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The service's installed parts as the service manager and the bus take
# them: the unit passes systemd-analyze verify and keeps its hardening, the
# sysusers file makes the group, the activation file names the unit's alias.
# Where systemd's tools are missing, those checks are skipped (status 77).
#
#   check_installed_parts.sh UNIT PROGRAM SYSUSERS ACTIVATION
set -u
unit=$1 program=$2 sysusers=$3 activation=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What the unit must say, whatever systemd's tools think of it.
for wanted in 'Type=notify' 'BusName=com.vurn.KestrovalParameters1' 'ExecStart=/.*/kestrovald --keep HWID' \
    'StateDirectory=kestroval' 'StateDirectoryMode=0700' 'RuntimeDirectory=libkestroval' 'RuntimeDirectoryPreserve=yes' \
    'CapabilityBoundingSet=CAP_CHOWN' 'NoNewPrivileges=yes' \
    'ProtectSystem=strict' 'RestrictAddressFamilies=AF_UNIX' 'SystemCallFilter=@system-service' \
    'Alias=dbus-com.vurn.KestrovalParameters1.service'; do
    grep -Eqx "$wanted" "$unit" || fail "the unit has no line $wanted"
done
# The rest of /run is read-only to the service.
grep -Eq '^ReadWritePaths=.*/run' "$unit" && fail "the unit makes /run writable"
for wanted in 'Name=com.vurn.KestrovalParameters1' 'Exec=/bin/false' 'User=root' \
    'SystemdService=dbus-com.vurn.KestrovalParameters1.service'; do
    grep -qx "$wanted" "$activation" || fail "the activation file has no line $wanted"
done

if ! command -v systemd-analyze >/dev/null || ! command -v systemd-sysusers >/dev/null; then
    echo "systemd-analyze or systemd-sysusers missing: skipping their checks"
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The unit names the installed program; verify looks for it, so it is
# pointed at the built one.
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$dir/kestrovald.service"
(cd "$dir" && systemd-analyze verify --man=no ./kestrovald.service) || fail "systemd-analyze verify"
# Exposure on systemd's scale of 0 to 10, times ten: 1.5 is the most this
# unit may reach.
security=$(cd "$dir" && systemd-analyze security --offline=yes --threshold=15 ./kestrovald.service 2>&1) ||
    { echo "$security"; fail "systemd-analyze security: exposure over 1.5"; }
echo "$security" | tail -1
mkdir -p "$dir/root/etc"
created=$(systemd-sysusers --root="$dir/root" --dry-run "$sysusers" 2>&1)
echo "$created" | grep -q "Creating group 'kestroval'" || fail "sysusers: $created"

[ "$failures" -eq 0 ] && echo "installed parts OK"
exit $((failures > 0))
