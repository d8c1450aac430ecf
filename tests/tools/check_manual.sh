#!/bin/bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# The manual page renders without a warning from groff, and its footer
# names the version that the built tool prints.
#
#   check_manual.sh PAGE TOOL_COMMAND...
set -u
page=$1
shift
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "FAIL: $warnings"; exit 1; }
version=$("$@" --version) || { echo "FAIL: $* --version failed"; exit 1; }
footer=$(sed -n 's/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p' "$page")
[ "$footer" = "$version" ] || { echo "FAIL: the page's footer says '$footer', the tool '$version'"; exit 1; }
echo "manual page OK: $(basename "$page"), $footer"
