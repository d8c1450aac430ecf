#!/bin/bash
# The manual page renders without a warning from groff.
#
#   check_manual.sh PAGE
set -u
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$1" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "FAIL: $warnings"; exit 1; }
echo "manual page OK: $(basename "$1")"
