#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the rule of docs/ARCHITECTURE.md: which folder may include the
# headers of which. A quoted include names a header of the folder itself,
# or one of a folder it may use ("shared/NAME.h", or a header that one of
# its own include folders holds).
#
#   tests/check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0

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

check shared "shared/" "" 1
check src "shared/ kestroval.h export.h read/ write/" "src" 3
# The tool writes through the library's internal write interface, and reads
# files as they are (list --all) with the library's own reader.
check tools "shared/ write/writer.h write/answer.h read/param_file.h" "tools include" 1
check service/base "shared/" "service/base" 1
check service/store "shared/" "service/store service/base" 1
check service "shared/" "service service/store service/base" 1

[ "$failed" -eq 0 ] && echo "every folder includes only what it may use"
exit "$failed"
