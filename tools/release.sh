#!/usr/bin/env bash
# Builds the download for one gateway: dist/keywright-<version>-<slug>-win64.zip
# with keywright.exe, keywright-cli.exe, linux/keywright-cli (for WSL), 使用说明.txt,
# 命令行说明.txt and SHA256SUMS, plus the zip's own checksum beside it (.sha256).
#
#   bash tools/release.sh --host HOST [--console-path PATH] [--name NAME]
#                         [--slug SLUG] [--contact TEXT]
#
# HOST is the gateway's host (api.example.com, 192.168.1.5:3000: https is assumed)
# or its full address with the scheme (http://192.168.1.5:3000). PATH is the key
# console page on that gateway (default /console/token). NAME is the gateway's name
# in the window, the guide and the provider's name in config.toml (default NewAPI).
# SLUG names the zip (ASCII letters, digits, dashes; default: made from HOST, see
# derived_slug in tools/release/package.py). TEXT is how users reach you (a mail
# address, a group, a web page), put into the guide's help line; without it the
# guide says only to ask the administrators, and the script reminds you.
# Every run builds in new, empty folders (build/release, build/release-linux).
# The same commit gives the same zip, byte for byte, wherever and whenever it is
# built with the same tools: the time stamps come from SOURCE_DATE_EPOCH, else
# the commit's time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; }

host=""
console_path=""
gateway_name=""
name_given=""
slug_args=()
contact_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --host)
      [ $# -ge 2 ] || { echo "--host 需要一个值 / needs a value" >&2; exit 2; }
      host=$2
      shift 2
      ;;
    --console-path)
      [ $# -ge 2 ] || { echo "--console-path 需要一个值 / needs a value" >&2; exit 2; }
      console_path=$2
      shift 2
      ;;
    --name)
      [ $# -ge 2 ] || { echo "--name 需要一个值 / needs a value" >&2; exit 2; }
      gateway_name=$2
      name_given=1
      shift 2
      ;;
    --slug)
      [ $# -ge 2 ] || { echo "--slug 需要一个值 / needs a value" >&2; exit 2; }
      slug_args=("--slug=$2")
      shift 2
      ;;
    --contact)
      [ $# -ge 2 ] || { echo "--contact 需要一个值 / needs a value" >&2; exit 2; }
      contact_args=("--contact=$2")
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "未知参数 / unknown argument: $1 (see --help)" >&2
      exit 2
      ;;
  esac
done
if [ -z "$host" ]; then
  echo "请用 --host 指定网关地址 / name the gateway with --host (see --help)" >&2
  exit 2
fi

packages=(cmake make python3 g++ binutils g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  libtomlplusplus-dev libcurl4-openssl-dev)
. tools/packages.sh
install_packages "${packages[@]}"
# A refused slug or contact stops here, before minutes of building.
python3 tools/release/package.py --check-inputs "${slug_args[@]}" "${contact_args[@]}" || exit 2

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD 2>/dev/null); then
    echo "不是 git 仓库，请设置 SOURCE_DATE_EPOCH / not a git checkout: set SOURCE_DATE_EPOCH" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
# Nothing of this machine may reach the files: its language, zone or umask.
export LC_ALL=C TZ=UTC
umask 022

build=build/release
linux_build=build/release-linux
rm -rf "$build" "$linux_build"
cmake_args=(-DKEYWRIGHT_GATEWAY_HOST="$host")
[ -n "$console_path" ] && cmake_args+=(-DKEYWRIGHT_CONSOLE_PATH="$console_path")
if [ -n "$name_given" ]; then
  # An empty name would mean "the default" to CMake; here it is a mistake.
  [ -n "$gateway_name" ] || { echo "--name 不能为空 / must not be empty" >&2; exit 2; }
  cmake_args+=(-DKEYWRIGHT_GATEWAY_NAME="$gateway_name")
fi
cmake --preset windows-release -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" --target keywright keywright-cli -j "${KEYWRIGHT_JOBS:-$(nproc)}"
# keywright-cli for Linux, for WSL: the one program of that build.
linux_args=("${cmake_args[@]}")
command -v ccache >/dev/null && linux_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset linux-release -B "$linux_build" "${linux_args[@]}" >/dev/null
cmake --build "$linux_build" --target keywright-cli -j "${KEYWRIGHT_JOBS:-$(nproc)}"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
address=$(cache KEYWRIGHT_BUILT_ADDRESS)
console_url=$(cache KEYWRIGHT_BUILT_CONSOLE_URL)
built_name=$(cache KEYWRIGHT_BUILT_NAME)
exe=$build/app/keywright.exe
cli=$build/cli/keywright-cli.exe
linux_cli=$linux_build/cli/keywright-cli

# What is shipped is checked here, so a change in the build cannot slip into a release.
for f in "$exe" "$cli"; do
  if x86_64-w64-mingw32-objdump -h "$f" | grep -q ' \.debug'; then
    echo "$f 含有调试信息 / still has debug sections" >&2
    exit 1
  fi
done
# The window's program is one download of a few hundred KB; what a change adds to
# it is weighed here (BENCHMARKS.md, "Size of the shipped programs"). The limit
# catches a library dragged in by one call (the 833 KB of streams and locales
# once), with room for the program's own rules and texts.
window_size_limit=600000
window_size=$(stat -c %s "$exe")
if [ "$window_size" -ge "$window_size_limit" ]; then
  echo "keywright.exe 有 $window_size 字节，超过上限 $window_size_limit / is $window_size bytes, over the limit of $window_size_limit" >&2
  exit 1
fi
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "keywright.exe 导入了 / imports: $imports(expected KERNEL32.dll msvcrt.dll)" >&2
  exit 1
fi

# The Linux program must start on Ubuntu 22.04 (glibc 2.35), the oldest system
# WSL users are told it runs on: it may need no library but the C library's
# own, and no symbol of a newer version of it.
glibc_limit=2.35
if objdump -h "$linux_cli" | grep -q ' \.debug'; then
  echo "$linux_cli 含有调试信息 / still has debug sections" >&2
  exit 1
fi
for lib in $(objdump -p "$linux_cli" | sed -n 's/^\s*NEEDED\s*//p'); do
  case $lib in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    *)
      echo "$linux_cli 需要 $lib，WSL 里未必有 / needs $lib, which WSL may not have" >&2
      exit 1
      ;;
  esac
done
newest_glibc=$(objdump -T "$linux_cli" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
if [ "$(printf '%s\n' "$newest_glibc" "$glibc_limit" | sort -V | tail -1)" != "$glibc_limit" ]; then
  echo "$linux_cli 需要 GLIBC_$newest_glibc，高于 $glibc_limit / needs GLIBC_$newest_glibc, newer than $glibc_limit" >&2
  exit 1
fi

mkdir -p dist
# package.py names the zip (see zip_name there) and prints its path; without
# --contact it reminds the operator that the guide names no contact.
zip=$(python3 tools/release/package.py --dist dist --exe "$exe" --cli "$cli" \
  --linux-cli "$linux_cli" --version "$version" \
  --gateway "$address" --console-url "$console_url" --name "$built_name" \
  --cli-guide docs/cli.md --date "$SOURCE_DATE_EPOCH" "${slug_args[@]}" "${contact_args[@]}")

echo
echo "$zip"
cat "$zip.sha256"
