#!/usr/bin/env bash
# The Windows build under Wine: a report that cannot be written (standard
# output on a full device) fails the command, and standard error says why
# (and, after an apply, what was changed).
# The native program has the same rows in program_test.cpp.
#   output_full_test.sh build/windows/cli/keywright-cli.exe tools/wine-run.sh
set -euo pipefail
cli=$1
wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
failed=0
for args in "--help" "doctor --json --home Z:${work//\//\\}\\home" "status --home Z:${work//\//\\}\\home"; do
  status=0
  # shellcheck disable=SC2086  # the arguments are split on purpose
  WINEDEBUG=-all "$wine_run" "$cli" $args >/dev/full 2>"$work/err" || status=$?
  said=$(cat "$work/err")
  if [ "$status" -ne 1 ]; then
    echo "FAIL $args: exit $status, expected 1" >&2
    failed=1
  fi
  case "$said" in
    *"keywright-cli：输出没有写完（write <standard output>: "*"），这次的结果不完整。"*) echo "ok   $args" ;;
    *) echo "FAIL $args: standard error was: $said" >&2; failed=1 ;;
  esac
done
# An apply that made its change says so before why its report is missing,
# and exits 4: the file is written all the same.
home='Z:'${work//\//\\}'\home'
status=0
echo sk-0123456789abcdef | WINEDEBUG=-all "$wine_run" "$cli" apply --yes --home "$home" \
  >/dev/full 2>"$work/err" || status=$?
said=$(cat "$work/err")
if [ "$status" -ne 4 ]; then
  echo "FAIL apply: exit $status, expected 4" >&2
  failed=1
fi
case "$said" in
  *"这次的改动已经完成"*"配置文件已改写：${home}\config.toml"*"输出没有写完"*) echo "ok   apply" ;;
  *) echo "FAIL apply: standard error was: $said" >&2; failed=1 ;;
esac
[ -f "$work/home/config.toml" ] || { echo "FAIL apply: no config.toml written" >&2; failed=1; }
exit "$failed"
