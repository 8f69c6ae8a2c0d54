#!/usr/bin/env bash
# Builds every target and runs every test: native, sanitizers, the Windows build
# under Wine (unit tests and the window driven end to end), the format check,
# clang-tidy over every product folder, the release zip built twice and
# compared, and a short fuzz run.
# Run as root on a fresh Debian 12 machine, it first installs what is missing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(
  cmake g++ make python3 googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-tidy clang-format libclang-rt-14-dev unicode-data libtomlplusplus-dev libcurl4-openssl-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  xvfb xdotool imagemagick fonts-wqy-microhei x11-utils faketime
)
# The tests with the real Codex CLI fetch it with npm: Debian's Node.js and npm,
# unless a Node.js with its own npm is installed already.
command -v npm >/dev/null || packages+=(nodejs npm)

jobs=${KEYWRIGHT_JOBS:-$(nproc)}
# Each step's line names the minutes and seconds since the start, so a slow step shows.
step() { printf '\n==== %s ==== [%d:%02d]\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

. tools/packages.sh
install_packages "${packages[@]}"

build() {
  step "configure + build: $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# Every pinned Codex build the tests run is fetched (once per machine, about
# 150 MB each) while the first build runs; a test that needs one still waits
# for its own download's lock, and one that cannot be fetched fails its tests.
codex_fetch_log=$(mktemp)
# A run stopped from outside ends what it started in the background too.
trap 'exit 130' INT
trap 'exit 143' TERM
setsid bash tools/codex-install.sh all >"$codex_fetch_log" 2>&1 &
codex_fetch=$!
trap 'kill -- -"$codex_fetch" 2>/dev/null || true; rm -f "$codex_fetch_log"' EXIT

build native
# The real Codex's rows (label codex) spend their time waiting on Codex, hardly
# on a core: they run beside the other builds, the format check and clang-tidy,
# their output kept until those are done. Nothing else runs in build/native
# meanwhile, so the two CTest runs never share a log.
codex_log=$(mktemp)
# In a process group of its own, so that a step failing meanwhile ends it and
# every test it started.
setsid ctest --preset native -L '^codex$' -j "$jobs" >"$codex_log" 2>&1 &
codex_tests=$!
trap 'kill -- -"$codex_fetch" -"$codex_tests" 2>/dev/null || true; rm -f "$codex_fetch_log" "$codex_log"' EXIT

build sanitize
build windows
step "format: every C++ file as .clang-format says"
tools/format-check.sh
step "clang-tidy: every product folder"
tools/tidy.sh build/native build/windows

step "tests: native, the real Codex (label codex; run beside the steps above)"
codex_status=0
wait "$codex_tests" || codex_status=$?
cat "$codex_log"
[ "$codex_status" -eq 0 ] || exit "$codex_status"
step "tests: native, the rest"
# By name: the preset's own label filter (no release tests) takes the place of
# a -LE given here, which would run the Codex tests a second time.
ctest --preset native -E '^codex[.]' -j "$jobs"
step "tests: sanitizers (ASan + UBSan)"
ctest --preset sanitize -j "$jobs"
codex_fetched=0
wait "$codex_fetch" || codex_fetched=$?
[ "$codex_fetched" -eq 0 ] || cat "$codex_fetch_log"
step "tests: Windows build under Wine"
# Wine on a loaded machine now and then fails to start a child process (the
# fake task list, keywright-cli.exe) that starts fine a moment later; such a
# test gets one more try. A real fault fails both, and a retried test still
# shows its failed first try in the log.
ctest --preset windows -j 2 --repeat until-pass:2
step "release: the download zip built twice and compared"
ctest --preset release-zip

if [ -x tools/fuzz-smoke.sh ]; then
  step "fuzz: short run of every target"
  tools/fuzz-smoke.sh
fi

step "all tests passed"
