#!/usr/bin/env bash
# tools/run.sh on a machine without a display: it must stop with its message
# before it looks for, installs or builds anything. Stand-ins for the package
# tools, CMake and Wine come first on PATH and log every call; the log must
# stay empty. With --build-only the display does not matter, and the same
# stand-ins show that the script goes on to its package check.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for tool in dpkg-query apt-get cmake wine; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Without a display: exit 1, the message in both languages, no call at all.
rc=0
env -u DISPLAY PATH="$work/bin:$PATH" bash "$source_dir/tools/run.sh" \
  >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "no display: exit status $rc, expected 1"
grep -q "没有图形显示" "$work/err" || fail "no display: Chinese message missing: $(cat "$work/err")"
grep -q "No graphical display" "$work/err" || fail "no display: English message missing"
[ ! -e "$work/calls" ] || fail "no display: tools were called before the check: $(cat "$work/calls")"

# --build-only needs no display: the script reaches its package check.
rc=0
env -u DISPLAY PATH="$work/bin:$PATH" bash "$source_dir/tools/run.sh" --build-only \
  >"$work/out" 2>"$work/err" || rc=$?
grep -q "^dpkg-query " "$work/calls" || fail "--build-only: the package check was not reached"
grep -q "没有图形显示" "$work/err" && fail "--build-only: refused for want of a display"

echo "run.sh without a display: 2 passed, 0 failed"
