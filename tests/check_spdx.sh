#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Every tracked source, header, script and build file names its licence
# with the line "SPDX-License-Identifier: LGPL-2.1-or-later" in its first
# three lines (after a shebang, an XML declaration or a root element that
# must come first). Exempt are formats without comments (JSON, the fuzz
# corpora, debian/source/format), the documentation in Markdown and
# .gitignore. Needs the tree as
# a git checkout; a tree from an archive is skipped (status 77).
#
#   check_spdx.sh SOURCE_DIR
set -u
source_dir=$1
command -v git >/dev/null && git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "not a git checkout: skipped"; exit 77; }

missing=()
checked=0
while IFS= read -r -d '' file; do
    case $file in
    *.json | fuzz/corpus/* | debian/source/format | *.md | .gitignore) continue ;;
    esac
    # A file deleted but not yet committed is not there to check.
    [ -f "$source_dir/$file" ] || continue
    checked=$((checked + 1))
    head -n 3 "$source_dir/$file" | grep -q 'SPDX-License-Identifier: LGPL-2\.1-or-later' || missing+=("$file")
done < <(git -C "$source_dir" ls-files -z)

if [ ${#missing[@]} -gt 0 ]; then
    printf 'FAIL: no SPDX line in the first three lines: %s\n' "${missing[@]}"
    exit 1
fi
echo "SPDX OK: $checked tracked files name LGPL-2.1-or-later"
