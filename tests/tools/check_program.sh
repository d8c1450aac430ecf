#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks a built program (the tool, the service): its kind of ELF, exactly
# its NEEDED entries (no C++ runtime), no reference to the C++ runtime's
# symbols, none of its own functions or the library's exported, no 64-bit division helper
# and no MIPS procedure descriptors (.pdr), which stripping keeps.
#
#   check_program.sh PROGRAM READELF NM FILE_PATTERN "NEEDED..."
set -u
program=$1 readelf=$2 nm=$3 file_pattern=$4 needed=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

kind=$(file -L "$program")
echo "$kind" | grep -Eq "$file_pattern" || fail "not a '$file_pattern': $kind"

actual=$("$readelf" -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
[ "$actual" = "$(echo "$needed" | tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort)" ] ||
    fail "NEEDED entries are: $(echo $actual)"

runtime=$("$nm" -D --undefined-only "$program" | awk '{ print $NF }' | sed 's/@.*//' |
    grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' | grep -v '^__cxa_finalize$')
[ -z "$runtime" ] || fail "references to the C++ runtime: $(echo $runtime)"

own=$("$nm" -D --defined-only "$program" | awk '{ print $NF }' | grep -E '^_Z')
[ -z "$own" ] || fail "exports its own functions: $(echo $own)"

# A program that links the library's code in must not export it again.
library=$("$nm" -D --defined-only "$program" | awk '{ print $NF }' | grep -E '^kestroval_')
[ -z "$library" ] || fail "exports the library's functions: $(echo $library)"

division=$("$nm" "$program" | awk '{ print $NF }' | grep -E '^__u?(div|mod)di3$')
[ -z "$division" ] || fail "links the 64-bit division helpers: $(echo $division)"

"$readelf" -SW "$program" | grep -q '\.pdr' && fail "has a .pdr section"

[ "$failures" -eq 0 ] && echo "program OK: ${kind#*: }; NEEDED $(echo $actual)"
exit $((failures > 0))
