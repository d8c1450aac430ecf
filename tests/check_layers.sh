#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the rule of docs/ARCHITECTURE.md: which folder may include the
# headers of which. A quoted include names a header of the folder itself,
# or one of a folder it may use ("shared/NAME.h", or a header that one of
# its own include folders holds).
#
#   tests/check_layers.sh SOURCE_DIR
#
# A scratch copy of the folders, with an include that its folder may not
# use planted in each, must be refused for every one of them: a check that
# sees no include cannot pass.
set -euo pipefail
source_dir=$1

# check FOLDER ALLOWED_PREFIXES ALLOWED_FOLDERS: the files directly in FOLDER
# (and below, unless a sub-folder has a rule of its own) include only
# headers that begin with one of the prefixes, or that lie in one of the
# folders.
check() {
    local folder=$1 prefixes=$2 folders=$3 file header ok prefix dir
    while IFS= read -r file; do
        while IFS= read -r header; do
            ok=false
            for prefix in $prefixes; do [[ $header == "$prefix"* ]] && ok=true; done
            for dir in $folders; do [ -f "$dir/$header" ] && ok=true; done
            $ok || { echo "FAIL: $file includes \"$header\", which $folder may not use"; failed=1; }
        done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    done < <(find "$folder" -maxdepth "${4:-1}" -name '*.cpp' -o -maxdepth "${4:-1}" -name '*.h' -o -maxdepth "${4:-1}" -name '*.c')
}

# check_tree DIR: every folder of the tree at DIR; a FAIL line for each
# include that may not be there, and status 1 when there was one.
check_tree() (
    cd "$1"
    failed=0
    check shared "shared/" "" 1
    check src "shared/ kestroval.h export.h read/ write/" "src" 3
    # The tool writes through the library's internal write interface, and
    # reads files as they are (list --all) with the library's own reader.
    check tools "shared/ write/writer.h write/answer.h read/param_file.h" "tools include" 1
    check service/base "shared/" "service/base" 1
    check service/store "shared/" "service/store service/base" 1
    check service "shared/" "service service/store service/base" 1
    exit "$failed"
)

status=0
check_tree "$source_dir" || status=1
[ "$status" -eq 0 ] && echo "every folder includes only what it may use"

# FILE:HEADER, a file planted in the copy that includes a header its folder
# may not use: one for each rule.
plants=(
    shared/planted.cpp:param_set.h
    src/read/planted.cpp:messages.h
    tools/planted.cpp:read/param_listing.h
    service/base/planted.cpp:store.h
    service/store/planted.cpp:context.h
    service/planted.cpp:write/writer.h
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$source_dir/include" "$source_dir/shared" "$source_dir/src" "$source_dir/tools" "$source_dir/service" "$scratch/"
for plant in "${plants[@]}"; do
    printf '#include "%s"\n' "${plant#*:}" >"$scratch/${plant%%:*}"
done
if refusals=$(check_tree "$scratch"); then
    echo "FAIL: a copy with an include planted in every folder passed"
    status=1
fi
for plant in "${plants[@]}"; do
    grep -qF "FAIL: ${plant%%:*} includes \"${plant#*:}\"" <<<"$refusals" ||
        { echo "FAIL: ${plant%%:*}, planted with \"${plant#*:}\", was not refused"; status=1; }
done
[ "$status" -eq 0 ] && echo "and a copy with a forbidden include planted in each folder was refused for each"
exit "$status"
