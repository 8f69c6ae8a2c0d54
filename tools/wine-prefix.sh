#!/usr/bin/env bash
# Sourced by the Wine scripts: makes (once) and selects a Wine prefix for Keywright's tests.
# The prefix is cached under KEYWRIGHT_WINEPREFIX (default ~/.cache/keywright/wine) and
# created under a lock, since CTest may start several Wine programs at once.
keywright_wine_prefix() {
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEARCH=win64
  export WINEPREFIX=${KEYWRIGHT_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/keywright/wine}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/.keywright-ready" ]; then
    (
      flock 9
      if [ ! -f "$WINEPREFIX/.keywright-ready" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w || true
        touch "$WINEPREFIX/.keywright-ready"
      fi
    ) 9>"$WINEPREFIX.lock"
  fi
}
