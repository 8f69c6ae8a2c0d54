#!/usr/bin/env bash
# Fetches the Codex CLI builds the tests run against (tools/codex-versions.txt)
# from the npm registry into a cache outside the source tree, once per machine:
#
#   tools/codex-install.sh                      every pinned version, every system
#   tools/codex-install.sh path VERSION SYSTEM  prints the program's path (linux:
#                                               codex, windows: codex.exe),
#                                               fetching it first if needed
#   tools/codex-install.sh list [SYSTEM]        prints the pinned versions
#
# The list is $KEYWRIGHT_CODEX_PINS, default tools/codex-versions.txt.
# The cache is $KEYWRIGHT_CODEX_CACHE, default ${XDG_CACHE_HOME:-~/.cache}/keywright/codex,
# one folder per version and system, complete once its ".ready" file exists.
# A registry that cannot be reached is an error that says so: the tests that
# need Codex then fail, they never pass without it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# KEYWRIGHT_CODEX_PINS: another list in the same form (tools/codex-canary.sh
# gives one holding only the version it tries).
pins=${KEYWRIGHT_CODEX_PINS:-$here/codex-versions.txt}
cache=${KEYWRIGHT_CODEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keywright/codex}

die() {
  echo "codex-install: $*" >&2
  exit 1
}

# Prints "version systems package" for each pinned version.
pinned() {
  sed -e 's/#.*//' "$pins" | awk 'NF { print $1, $2, $3 }'
}

pin_line() {
  pinned | awk -v v="$1" '$1 == v'
}

triple() {
  case $1 in
    linux) echo x86_64-unknown-linux-musl ;;
    windows) echo x86_64-pc-windows-msvc ;;
    *) die "unknown system '$1' (linux or windows)" ;;
  esac
}

npm_suffix() {
  case $1 in
    linux) echo linux-x64 ;;
    windows) echo win32-x64 ;;
  esac
}

program_name() {
  [ "$1" = windows ] && echo codex.exe || echo codex
}

# The program inside an unpacked package: its place moved between releases.
find_program() {
  local dir=$1 system=$2 t name
  t=$(triple "$system")
  name=$(program_name "$system")
  for candidate in "$dir/package/vendor/$t/bin/$name" "$dir/package/vendor/$t/codex/$name"; do
    if [ -f "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

install_one() {
  local version=$1 system=$2 line kind package dest tmp log
  line=$(pin_line "$version")
  [ -n "$line" ] || die "version $version is not in $pins"
  case ",$(echo "$line" | awk '{print $2}')," in
    *",$system,"*) ;;
    *) die "version $version is not pinned for $system in $pins" ;;
  esac
  kind=$(echo "$line" | awk '{print $3}')
  dest=$cache/$version/$system
  [ -f "$dest/.ready" ] && return 0
  command -v npm >/dev/null || die "npm is missing (Debian package npm, or Node.js with npm)"
  mkdir -p "$cache"
  (
    flock -w 1200 9 || die "gave up waiting for $cache/$version-$system.lock"
    [ -f "$dest/.ready" ] && exit 0
    case $kind in
      bundled) package=@openai/codex@$version ;;
      split) package=@openai/codex@$version-$(npm_suffix "$system") ;;
      *) die "unknown package kind '$kind' for $version in $pins" ;;
    esac
    rm -rf "$dest"
    tmp=$(mktemp -d "$cache/.fetch-XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    log=$tmp/npm.log
    echo "codex-install: fetching $package ($system) ..." >&2
    if ! (cd "$tmp" && timeout 900 npm pack --loglevel=error "$package" >"$log" 2>&1); then
      echo "codex-install: could not download $package from the npm registry (is it reachable?). npm said:" >&2
      tail -n 20 "$log" >&2
      exit 1
    fi
    mkdir -p "$tmp/unpacked"
    # Only this system's files: a bundled package holds every system's programs.
    tar -xzf "$tmp"/*.tgz -C "$tmp/unpacked" --wildcards "package/package.json" "package/vendor/$(triple "$system")/*" ||
      die "could not unpack the package of $package"
    find_program "$tmp/unpacked" "$system" >/dev/null ||
      die "no $(program_name "$system") for $system in the package $package"
    mkdir -p "$(dirname "$dest")"
    mv "$tmp/unpacked" "$dest"
    echo "$package" >"$dest/.ready"
  ) 9>"$cache/$version-$system.lock"
}

case ${1:-all} in
  all)
    while read -r version systems _; do
      for system in ${systems//,/ }; do
        install_one "$version" "$system"
        echo "$version $system: $(find_program "$cache/$version/$system" "$system")"
      done
    done < <(pinned)
    ;;
  path)
    [ $# -eq 3 ] || die "usage: codex-install.sh path VERSION linux|windows"
    triple "$3" >/dev/null
    install_one "$2" "$3"
    find_program "$cache/$2/$3" "$3" || die "the cache $cache/$2/$3 holds no program; remove it and retry"
    ;;
  list)
    if [ $# -ge 2 ]; then
      pinned | awk -v s="$2" '("," $2 ",") ~ ("," s ",") { print $1 }'
    else
      pinned | awk '{ print $1 }'
    fi
    ;;
  *)
    die "usage: codex-install.sh [all | path VERSION linux|windows | list [SYSTEM]]"
    ;;
esac
