#!/usr/bin/env bash
# Measures keywright.exe: file size, imported DLLs, and the time from start to the
# window's first status line under Wine (median of several runs on a private
# Xvfb display; see tests/wine/bench_startup.py).
#
#   bash tools/bench-startup.sh [runs]      default 7 runs after one warm-up run
#
# Builds the windows preset (build/windows) first; KEYWRIGHT_BUILD_DIR names
# another build directory configured from that preset.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=${1:-7}
dir=${KEYWRIGHT_BUILD_DIR:-build/windows}
if [ "$dir" = build/windows ]; then
  cmake --preset windows >/dev/null
fi
cmake --build "$dir" --target keywright keywright_wine_driver keywright_wine_opener -j "${KEYWRIGHT_JOBS:-2}" >/dev/null
exec python3 tests/wine/bench_startup.py --exe "$dir/app/keywright.exe" \
  --driver "$dir/tests/wine/keywright_wine_driver.exe" --runs "$runs"
