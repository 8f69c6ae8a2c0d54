#!/usr/bin/env bash
# Measures what an apply of a large config.toml costs next to the least an apply
# with a backup must do (the file read once and written twice, with cat and tee),
# side by side in one run, at 2 MB and 20 MB, and the apply's peak memory
# (see benchmarks/apply_cost.py).
#
#   bash tools/bench-apply.sh [runs] [--cli NAME=PATH ...]
#
# default 9 runs of each after one warm-up; each --cli adds another keywright-cli
# (an earlier build, say) timed in the same turns.
#
# Builds keywright-cli in the native preset (build/native) first;
# KEYWRIGHT_BUILD_DIR names another build directory.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
runs=9
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  runs=$1
  shift
fi
dir=${KEYWRIGHT_BUILD_DIR:-build/native}
if [ ! -x /usr/bin/time ]; then
  echo "缺少 GNU time / GNU time is missing: apt-get install time" >&2
  exit 1
fi
if [ "$dir" = build/native ]; then
  cmake --preset native >/dev/null
fi
cmake --build "$dir" --target keywright-cli -j "${KEYWRIGHT_JOBS:-2}" >/dev/null
exec python3 benchmarks/apply_cost.py --cli "now=$dir/cli/keywright-cli" --runs "$runs" "$@"
