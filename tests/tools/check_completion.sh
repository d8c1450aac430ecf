#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The bash completion of kestroval, called as bash calls it, on a
# /run/libkestroval of the test's own (a tmpfs on /run in a private mount
# namespace): a table of command lines, split into words as bash splits
# them ("=" breaks a word), and the candidates each must offer. The shell
# runs with failglob, dotglob and nocaseglob set, which must change nothing.
#
#   check_completion.sh COMPLETION_FILE
set -u
completion=$1
if [ "${KESTROVAL_COMPLETION_SANDBOX:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "needs root for a private /run: skipped"; exit 77; }
    exec env KESTROVAL_COMPLETION_SANDBOX=1 unshare --mount --propagation private bash "$0" "$@"
fi
mount -t tmpfs kestroval-completion /run || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$completion"
# compopt works only while bash runs a completion; its options are not
# what these cases check.
compopt() { :; }
shopt -s failglob dotglob nocaseglob

# check "WORD|WORD|...|CURRENT" "CANDIDATE|..." (in any order; | separates
# the words and the candidates)
check() {
    local line=$1 expected=$2
    IFS='|' read -r -a COMP_WORDS <<<"$line"
    [[ $line == *'|' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local errors
    errors=$(_kestroval 2>&1 >/dev/null)
    _kestroval 2>/dev/null
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' '|')
    expected=$(echo "$expected" | tr '|' '\n' | sed '/^$/d' | LC_ALL=C sort | tr '\n' '|')
    [ "$actual" = "$expected" ] || fail "'${line//|/ }': offered '$actual', not '$expected'"
    [ -z "$errors" ] || fail "'${line//|/ }': $errors"
}

# Without a run-time directory there are no names, and no message.
check 'kestroval|get|' ''

mkdir /run/libkestroval
for name in HWID HWID-fixed MODEL MAC-ADDR VURNNSKEY-daemon 'My Name' 'A=B' .hidden; do
    printf 'x' >"/run/libkestroval/$name"
done
mkdir /run/libkestroval/.staging /run/libkestroval/Mdir

all_names='HWID|HWID-fixed|MODEL|MAC-ADDR|VURNNSKEY-daemon|My\ Name|A=B'
check 'kestroval|' 'get|list|hwid|set|add|unset|clear|wait|watch|describe'
check 'kestroval|d' 'describe'
check 'kestroval|w' 'wait|watch'
check 'kestroval|-' '-h|--help|--version'
check 'kestroval|--help|g' 'get'
check 'kestroval|get|' "$all_names"
check 'kestroval|get|M' 'MAC-ADDR|MODEL|My\ Name'
check 'kestroval|get|My\ ' 'My\ Name'
check "kestroval|get|'My" 'My\ Name'
check 'kestroval|get|MODEL|H' 'HWID|HWID-fixed'
check 'kestroval|get|-' '-n|--raw|-0|--null|--ignore-overrides|-h|--help'
check 'kestroval|get|--|-' ''
check 'kestroval|get|.' ''
check 'kestroval|unset|V' 'VURNNSKEY-daemon'
check 'kestroval|watch|' "$all_names"
check 'kestroval|watch|--' '--null|--help'
check 'kestroval|describe|M' 'MAC-ADDR|MODEL|My\ Name'
check 'kestroval|describe|--' '--help'
check 'kestroval|wait|H' 'HWID|HWID-fixed'
check 'kestroval|wait|--' '--timeout|--help'
check 'kestroval|wait|HWID|--timeout|' ''
check 'kestroval|wait|HWID|--timeout|=|' ''
check 'kestroval|list|--' '--null|--all|--ignore-overrides|--help'
check 'kestroval|list|-' '-0|--null|-a|--all|--ignore-overrides|-h|--help'
check 'kestroval|list|' ''
check 'kestroval|hwid|-' '-x|--hex|--ignore-overrides|-h|--help'
check 'kestroval|clear|--' '--yes|--help'
# set and add: NAME=, never a name that holds "="; nothing for a value.
check 'kestroval|set|M' 'MAC-ADDR=|MODEL=|My\ Name='
check 'kestroval|add|A' ''
check 'kestroval|set|MODEL|=|' ''
check 'kestroval|set|MODEL|=|K' ''
check 'kestroval|set|--' '--file|--null|--help'
check 'kestroval|set|--file|' ''
check 'kestroval|add|--file|=|' ''

[ "$failures" -eq 0 ] && echo "completion OK"
exit $((failures > 0))
