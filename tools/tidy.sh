#!/usr/bin/env bash
# clang-tidy over every product folder (config/, platform/, cli/, ui/, app/), with
# the checks in .clang-tidy; any finding fails the run. The portable files are
# checked with the compile commands of a native build, the Windows-only ones
# (platform/windows.cpp, the WinHTTP client, the Windows console, the window's
# procedures) with those of the Windows build, read by clang as the MinGW target.
#   tools/tidy.sh [native build folder] [windows build folder]
# Defaults: build/native and build/windows, configured by their presets.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

native=${1:-build/native}
windows=${2:-build/windows}
for build in "$native" "$windows"; do
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure it with its preset first" >&2
    exit 1
  fi
done

windows_only='(windows|winhttp)\.cpp$'
mapfile -t native_files < <(git ls-files 'config/*.cpp' 'platform/*.cpp' 'cli/*.cpp' 'ui/*.cpp' 'app/*.cpp' |
                            grep -Ev "$windows_only" | grep -v '/unicode_tables\.cpp$')
mapfile -t windows_files < <(git ls-files 'platform/*.cpp' 'cli/*.cpp' 'ui/*.cpp' | grep -E "$windows_only")
# The window's entry is compiled natively only as the headless test library;
# its Windows form is checked too, with the window program's terminate handler.
windows_files+=(app/main.cpp app/terminate_windows.cpp)

# clang reads the MinGW compile commands as the x86_64-w64-mingw32 target, with
# the MinGW compiler's own C++ headers (clang would look for its own elsewhere).
mingw_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r folder; do
  mingw_args+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++ -xc++ -E -v - 2>&1 |
         sed -n '/search starts here/,/End of search/p' | grep '^ /.*c++' | xargs -n1 realpath)

# One file per clang-tidy run, as many at a time as there are processors; its
# "N warnings generated" count (warnings in system headers, not shown) is left out.
tidy_one() {
  local build=$1 file=$2
  shift 2
  clang-tidy -p "$build" --quiet "$@" "$file" 2>&1 | sed '/^[0-9]* warnings\{0,1\} generated\.$/d'
  return "${PIPESTATUS[0]}"
}
export -f tidy_one
jobs=${KEYWRIGHT_JOBS:-$(nproc)}
status=0
printf '%s\n' "${native_files[@]}" |
  xargs -P "$jobs" -I{} bash -c 'tidy_one "$0" "$1"' "$native" {} || status=1
printf '%s\n' "${windows_files[@]}" |
  xargs -P "$jobs" -I{} bash -c 'tidy_one "$0" "$1" "${@:2}"' "$windows" {} "${mingw_args[@]}" || status=1
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above" >&2
  exit 1
fi
echo "clang-tidy: $(( ${#native_files[@]} + ${#windows_files[@]} )) files, no findings"
