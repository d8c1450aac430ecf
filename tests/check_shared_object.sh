#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the built shared object: its kind of ELF, its soname, its NEEDED
# entries, the note of what it loads with dlopen, exactly the exported
# functions, no C++ runtime, 64-bit file offsets, and no static
# constructors or destructors in its objects, and no MIPS procedure
# descriptors (.pdr), which stripping keeps.
#
#   check_shared_object.sh LIB READELF NM OBJDUMP FILE_PATTERN "NEEDED..." "FUNCTIONS..." DLOPENED OBJECT...
set -u
lib=$1 readelf=$2 nm=$3 objdump=$4 file_pattern=$5 needed=$6 functions=$7 dlopened=$8
shift 8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort; }

kind=$(file -L "$lib")
echo "$kind" | grep -Eq "$file_pattern" || fail "not a '$file_pattern': $kind"

soname=$("$readelf" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkestroval.so.2 ] || fail "soname is '$soname', not libkestroval.so.2"

actual=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort)
[ "$actual" = "$(echo "$needed" | sorted)" ] || fail "NEEDED entries are: $(echo $actual)"

# The dlopen note: one note of owner "FDO" and type 0x407c0c0a in a
# 4-byte aligned ".note.dlopen", whose payload is the zero-terminated JSON
# naming the library loaded on first use.
notes=$("$readelf" --notes --wide "$lib" | sed -n '/\.note\.dlopen/,/^$/p')
note=$(echo "$notes" | awk '$1 == "FDO" && /0x407c0c0a/')
[ "$(echo "$note" | sed '/^$/d' | wc -l)" -eq 1 ] || fail "no single FDO dlopen note in .note.dlopen: $notes"
align=$("$readelf" -SW "$lib" | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".note.dlopen" { print $2, $NF }')
[ "$align" = "NOTE 4" ] || fail ".note.dlopen is not a 4-byte aligned note section: '$align'"
payload=$("$readelf" -p .note.dlopen "$lib" | sed -n 's/^ *\[ *10\]  //p')
size=$(echo "$note" | awk '{ print $2 }')
[ -n "$size" ] && [ $((size)) -eq $((${#payload} + 1)) ] ||
    fail "the note's payload is not one zero-terminated text of its size ($size): $payload"
for field in '"soname":\["'"$dlopened"'"\]' '"priority":"(required|recommended|suggested)"' \
    '"feature":"[^"]+"' '"description":"[^"]+"'; do
    echo "$payload" | grep -Eq "^\[\{.*$field.*\}\]$" || fail "the dlopen note lacks $field: $payload"
done

# Defined dynamic symbols: the functions, and the version node they belong to.
defined=$("$nm" -D --defined-only "$lib")
exported=$(echo "$defined" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | LC_ALL=C sort)
[ "$exported" = "$(echo "$functions" | sorted)" ] || fail "exported functions are: $(echo $exported)"
others=$(echo "$defined" | awk '$2 != "T" && !($2 == "A" && $3 == "KESTROVAL_2") { print }')
[ -z "$others" ] || fail "other exported symbols: $others"
versions=$(echo "$defined" | awk '$2 == "T" && $3 !~ /@@KESTROVAL_2$/ { print $3 }')
[ -z "$versions" ] || fail "functions outside the KESTROVAL_2 node: $versions"

undefined=$("$nm" -D --undefined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//')
runtime=$(echo "$undefined" | grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' | grep -v '^__cxa_finalize$')
[ -z "$runtime" ] || fail "references to the C++ runtime: $(echo $runtime)"
narrow=$(echo "$undefined" | grep -E '^(open|fstat|stat|lstat|readdir|lseek|pread|ftruncate)$')
[ -z "$narrow" ] || fail "32-bit file-offset calls: $(echo $narrow)"

for object in "$@"; do
    sections=$("$objdump" -h "$object" | awk '{ print $2 }' |
        grep -E '^\.(init_array|fini_array|ctors|dtors|preinit_array)')
    [ -z "$sections" ] || fail "$(basename "$object") has static constructors or destructors: $sections"
done

"$readelf" -SW "$lib" | grep -q '\.pdr' && fail "has a .pdr section"

[ "$failures" -eq 0 ] && echo "shared object OK: ${kind#*: }; $soname, NEEDED $(echo $actual), $(echo "$exported" | wc -l) functions, dlopen note $payload"
exit $((failures > 0))
