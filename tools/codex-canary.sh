#!/usr/bin/env bash
# Tries one Codex release against Keywright before it is pinned:
#
#   bash tools/codex-canary.sh [VERSION]     default: the newest @openai/codex on npm
#
# Installs that Codex into a private folder (never the shared cache, never the
# pinned list tools/codex-versions.txt that CI uses) and runs the Codex rows of
# the tests against it: apply and reach the gateway (linux_test.py), Codex's
# own writes between two applies (writers_test.py), the doctor's verdict
# against Codex (doctor_test.py), the doctor asking Codex (doctor_codex_test.py),
# and the Windows build under Wine (wine_test.py) when build/windows holds it.
# Prints one line per row, each test's count, and last the README table line
# for that version with today's date (✔ passed, ✘ failed, — not run).
# Exit status 0 when every row passed.
#
# Builds keywright-cli in build/native first when it is not there. The rows run
# in a network namespace of their own, as in CI; only npm reaches the network.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
tests=$repo/tests/codex

die() {
  echo "codex-canary: $*" >&2
  exit 2
}

command -v npm >/dev/null || die "npm is missing (Debian package npm)"
version=${1:-}
if [ -z "$version" ]; then
  version=$(npm view @openai/codex version 2>/dev/null) || die "the npm registry did not name the newest @openai/codex"
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+([-.+][0-9A-Za-z.-]+)?$ ]] || die "not a version: '$version'"
# Releases since the per-system packages ship each system's program apart.
if npm view "@openai/codex@$version-linux-x64" version >/dev/null 2>&1; then
  kind="split"
elif npm view "@openai/codex@$version" version >/dev/null 2>&1; then
  kind="bundled"
else
  die "@openai/codex@$version is not on the npm registry"
fi

private=$(mktemp -d "${TMPDIR:-/tmp}/keywright-canary-$version.XXXXXX")
trap 'rm -rf "$private"' EXIT
echo "$version linux,windows $kind" >"$private/pins.txt"
export KEYWRIGHT_CODEX_PINS=$private/pins.txt
export KEYWRIGHT_CODEX_CACHE=$private/cache
work=$private/work
mkdir -p "$work"

cli=$repo/build/native/cli/keywright-cli
if [ ! -x "$cli" ]; then
  echo "codex-canary: building keywright-cli in build/native ..." >&2
  (cd "$repo" && cmake --preset native >/dev/null && cmake --build --preset native --target keywright-cli -j2 >/dev/null) ||
    die "keywright-cli did not build"
fi
echo "codex-canary: @openai/codex@$version ($kind), fetched into $private" >&2
bash "$here/codex-install.sh" path "$version" linux >/dev/null || die "Codex $version for Linux could not be fetched"

linux_ok=1
windows_ok=1
windows_run=0
# Runs one test script; its PASS/FAIL lines and its count, each after the test's name.
row() {
  local name=$1
  shift
  local status
  (cd "$work" && python3 "$@" 2>&1) | while IFS= read -r line; do
    case $line in
      PASS* | FAIL* | *passed,*failed*) echo "$name: $line" ;;
    esac
  done
  status=${PIPESTATUS[0]}
  return "$status"
}

row apply "$tests/linux_test.py" --cli "$cli" --version "$version" --guard-rows --work-dir "$work" || linux_ok=0
row writers "$tests/writers_test.py" --cli "$cli" --version "$version" || linux_ok=0
row doctor "$tests/doctor_test.py" --cli "$cli" --version "$version" --work-dir "$work" || linux_ok=0
row doctor-asks-codex "$tests/doctor_codex_test.py" --cli "$cli" --version "$version" --work-dir "$work" || linux_ok=0

win=$repo/build/windows
if [ -f "$win/cli/keywright-cli.exe" ] && [ -f "$win/tests/wine/keywright_wine_driver.exe" ] &&
  [ -f "$win/tests/codex/bcryptprimitives.dll" ] && command -v wine >/dev/null; then
  windows_run=1
  if bash "$here/codex-install.sh" path "$version" windows >/dev/null; then
    row windows "$tests/wine_test.py" --version "$version" --scenario cli --scenario home --scenario mcp \
      --scenario layers --scenario doctor --cli "$win/cli/keywright-cli.exe" \
      --driver "$win/tests/wine/keywright_wine_driver.exe" --opener "$win/tests/wine/keywright_wine_opener.exe" \
      --prng "$win/tests/codex/bcryptprimitives.dll" || windows_ok=0
  else
    echo "windows: FAIL Codex $version for Windows could not be fetched"
    windows_ok=0
  fi
else
  echo "windows: not run (build the Windows tests first: cmake --preset windows && cmake --build --preset windows)"
fi

mark() {
  [ "$2" = 1 ] || {
    echo "—"
    return
  }
  [ "$1" = 1 ] && echo "✔ $(date +%F)" || echo "✘ $(date +%F)"
}
echo "| $version | $(mark "$linux_ok" 1) | $(mark "$windows_ok" "$windows_run") |"
[ "$linux_ok" = 1 ] && { [ "$windows_run" = 0 ] || [ "$windows_ok" = 1 ]; }
