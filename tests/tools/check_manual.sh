#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# A manual page renders without a warning from groff and passes mandoc's
# lint; its date is the newest NEWS.md entry's, its footer names the version
# that the built program prints (or the version given), and its SEE ALSO
# names each of the other pages given.
#
#   check_manual.sh PAGE DATE "SEE_ALSO..." COMMAND...      # the footer is COMMAND --version
#   check_manual.sh PAGE DATE "SEE_ALSO..." --footer TEXT
set -u
page=$1 date=$2 see_also=$3
shift 3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff: $warnings"
[ -z "$warnings" ] || fail "groff: $warnings"
command -v mandoc >/dev/null || { echo "FAIL: mandoc is missing (scripts/install-deps.sh build)"; exit 1; }
lint=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint: $lint"

if [ "$1" = --footer ]; then
    version=$2
else
    version=$("$@" --version) || fail "$* --version failed"
fi
title=$(sed -n 's/^\.TH [^ ]* [^ ]* "\([^"]*\)" "\([^"]*\)".*/\1|\2/p' "$page")
[ "${title%%|*}" = "$date" ] || fail "the page's date is '${title%%|*}', the newest NEWS.md entry's $date"
[ "${title#*|}" = "$version" ] || fail "the page's footer says '${title#*|}', the program '$version'"

references=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$page")
for reference in $see_also; do
    name=${reference%(*} section=${reference#*(}
    section=${section%)}
    name=${name//-/\\\\-}
    echo "$references" | grep -Eq "^\.BR $name \($section\)" || fail "SEE ALSO does not name $reference"
done

[ "$failures" -eq 0 ] && echo "manual page OK: $(basename "$page"), $date, $version, SEE ALSO $see_also"
exit $((failures > 0))
