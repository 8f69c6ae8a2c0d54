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
step() { printf '\n==== %s ====\n' "$*"; }

. tools/packages.sh
install_packages "${packages[@]}"

for preset in native sanitize windows; do
  step "configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

step "format: every C++ file as .clang-format says"
tools/format-check.sh
step "clang-tidy: every product folder"
tools/tidy.sh build/native build/windows

step "tests: native"
ctest --preset native -j "$jobs"
step "tests: sanitizers (ASan + UBSan)"
ctest --preset sanitize -j "$jobs"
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
