#!/usr/bin/env bash
# clang-tidy over the portable core and the platform layer, with the checks in
# .clang-tidy; any finding fails the run. Uses the compile commands of a native
# build (default build/native, configured by `cmake --preset native`).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build/native}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: run 'cmake --preset native' first" >&2
  exit 1
fi

# windows.cpp needs the cross compiler's headers; it is checked by its warnings.
files=(config/*.cpp platform/posix.cpp platform/fault.cpp)
# One file per clang-tidy run, two at a time; its "N warnings generated" count
# (warnings in system headers, not shown) is left out of the output.
tidy_one() {
  clang-tidy -p "$build" --quiet "$1" 2>&1 | sed '/^[0-9]* warnings\{0,1\} generated\.$/d'
  return "${PIPESTATUS[0]}"
}
export -f tidy_one
export build
printf '%s\n' "${files[@]}" | xargs -P "${KEYWRIGHT_JOBS:-$(nproc)}" -I{} bash -c 'tidy_one "$1"' _ {}
echo "clang-tidy: ${#files[@]} files, no findings"
