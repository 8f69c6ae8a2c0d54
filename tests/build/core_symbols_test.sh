#!/usr/bin/env bash
# The core needs nothing from a front end: every symbol of Keywright's own that
# the libraries of config/ use is defined in them or in the platform layer.
# A core header that declared what keywright-cli or the window defines (and a
# core file that called it) leaves such a symbol undefined here.
#   core_symbols_test.sh <library> ...   (the rooms of config/ and the platform)
set -euo pipefail
defined=$(nm -C --defined-only "$@" 2>/dev/null | awk '$2 ~ /^[TWVRDBu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' | sort -u)
used=$(nm -C --undefined-only "$@" 2>/dev/null | awk '{ $1 = ""; print substr($0, 2) }' | grep '^keywright::' | sort -u || true)
missing=$(comm -23 <(printf '%s\n' "$used") <(printf '%s\n' "$defined") | sed '/^$/d')
if [ -n "$missing" ]; then
  echo "the core uses symbols it does not define (a front end's?):"
  echo "$missing"
  exit 1
fi
echo "$(printf '%s\n' "$used" | sed '/^$/d' | wc -l) symbols of Keywright used across the core's libraries, each defined there"
