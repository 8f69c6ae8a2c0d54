#!/usr/bin/env bash
# Builds keywright.exe and opens its window.
#
#   bash tools/run.sh               build (windows preset, build/windows) and open the window
#   bash tools/run.sh --build-only  only build; prints the path of keywright.exe
#
# Linux: the window opens through Wine on the current display ($DISPLAY), in a
# Wine prefix of its own (~/.cache/keywright/wine-app) with a Chinese font in
# place of Microsoft YaHei UI. Run as root on a fresh Debian machine, it first
# installs the packages it needs. Windows (Git Bash / MSYS2): builds with the
# compiler at hand and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_only=0
for arg in "$@"; do
  case $arg in
    --build-only) build_only=1 ;;
    -h | --help)
      sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "未知参数 / unknown argument: $arg (see --help)" >&2
      exit 2
      ;;
  esac
done

jobs=${KEYWRIGHT_JOBS:-$(nproc 2>/dev/null || echo 2)}

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*)
    # On Windows the program runs as it is; the compiler is whatever CMake finds.
    [ -f build/windows/CMakeCache.txt ] || cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    cmake --build build/windows --target keywright --config Release -j "$jobs"
    exe=$(find build/windows -name keywright.exe -print -quit)
    if [ "$build_only" = 1 ]; then
      echo "$exe"
      exit 0
    fi
    exec "$exe"
    ;;
esac

# Checked before anything is installed or built: without a display the window
# cannot open, and nobody should wait for a build to learn that.
if [ "$build_only" = 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "没有图形显示（DISPLAY 未设置），无法打开窗口。请在桌面会话中运行，或用 --build-only 只构建。" >&2
  echo "No graphical display (DISPLAY is not set), so the window cannot open. Run this from a desktop session, or use --build-only to only build." >&2
  exit 1
fi

packages=(cmake make g++-mingw-w64-x86-64 libtomlplusplus-dev wine wine64 fonts-wqy-microhei)
[ "$build_only" = 1 ] && packages=(cmake make g++-mingw-w64-x86-64 libtomlplusplus-dev)
. tools/packages.sh
install_packages "${packages[@]}"

cmake --preset windows >/dev/null
cmake --build --preset windows --target keywright -j "$jobs"
exe=build/windows/app/keywright.exe
if [ ! -f "$exe" ]; then
  echo "构建后没有找到 / not found after the build: $exe" >&2
  exit 1
fi
if [ "$build_only" = 1 ]; then
  echo "$exe"
  exit 0
fi

source tools/wine-gui-prefix.sh
keywright_gui_prefix app
exec wine "$exe"
