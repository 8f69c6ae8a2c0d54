#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a
# bounded time from its checked-in seed corpus. Any property violation, crash,
# leak or sanitizer report fails the script and leaves the input that caused it
# in the artifact directory.
#
#   tools/fuzz-smoke.sh                  every target, 20 s each, two at a time
#   tools/fuzz-smoke.sh merge slug       only these targets
#   KEYWRIGHT_FUZZ_SECONDS=600 tools/fuzz-smoke.sh      a long run
#
# Environment: KEYWRIGHT_FUZZ_SECONDS (per target, default 20),
# KEYWRIGHT_FUZZ_BUILD (build directory, default build/fuzz),
# KEYWRIGHT_JOBS (targets run at once, default 2).
# New inputs found during the run go to a temporary directory, never into the
# checked-in corpus.
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KEYWRIGHT_FUZZ_BUILD:-$src/build/fuzz}
seconds=${KEYWRIGHT_FUZZ_SECONDS:-20}
jobs=${KEYWRIGHT_JOBS:-2}
all_targets=(merge slug baseurl trim quoted text16)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

cmake --preset fuzz -S "$src" -B "$build" >/dev/null
cmake --build "$build" --target fuzz_targets -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1

run_one() {
  local t=$1
  mkdir -p "$work/$t"
  "$build/fuzz/${t}_fuzz" "$work/$t" "$src/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$artifacts/$t-" -print_final_stats=1 >"$work/$t.log" 2>&1
}

declare -A pids
failed=()
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/${t}_fuzz" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo '?')
    printf '%-8s ok   %s runs in %s s\n' "$t" "$runs" "$seconds"
  else
    printf '%-8s FAIL\n' "$t"
    grep -E 'property violated|detail|ERROR|SUMMARY|Test unit written' "$work/$t.log" | head -8 | sed 's/^/    /'
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing failed: ${failed[*]} (reproduce: build/fuzz/fuzz/<target>_fuzz <artifact>)" >&2
  exit 1
fi
