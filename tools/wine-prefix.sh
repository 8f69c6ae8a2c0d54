#!/usr/bin/env bash
# Makes (once) and selects a Wine prefix for Keywright's tests, and starts a Wine
# session in it. Sourced by wine-run.sh; run directly, it prepares the prefix and
# the session and exits (CTest does so before it lists the Windows tests).
#
# The prefix is cached under KEYWRIGHT_WINEPREFIX (default ~/.cache/keywright/wine)
# and created under a lock, since CTest may start several Wine programs at once. A
# creation that was cut off (marker file still there) is thrown away and redone.
keywright_wine_prefix() {
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEARCH=win64
  local cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}
  export WINEPREFIX=${KEYWRIGHT_WINEPREFIX:-$cache/keywright/wine}
  # No Mono or Gecko installer prompts: the tests need neither.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
  [ -f "$WINEPREFIX/.keywright-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    if ! flock -w 900 9; then
      echo "wine-prefix: gave up waiting for $WINEPREFIX.lock" >&2
      exit 1
    fi
    [ -f "$WINEPREFIX/.keywright-ready" ] && exit 0
    if [ -f "$WINEPREFIX.creating" ]; then
      rm -rf "$WINEPREFIX"
    fi
    touch "$WINEPREFIX.creating"
    # 9>&-: the server started here must not hold the lock after the creation.
    if ! wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 9>&- || ! wineserver -w 9>&- || [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-prefix: could not create the Wine prefix $WINEPREFIX; wineboot said:" >&2
      cat "$WINEPREFIX.log" >&2
      exit 1
    fi
    touch "$WINEPREFIX/.keywright-ready"
    rm -f "$WINEPREFIX.creating"
  ) 9>"$WINEPREFIX.lock"
}

# Starts Wine's server and system processes unless they are running, detached
# from the caller's output: a system process started along with a test program
# would inherit the test runner's pipes and hold them open for seconds after the
# program ended. The server then stays up for a while, so the next program starts
# in under a second instead of about six.
keywright_wine_session() {
  keywright_wine_prefix || return 1
  # The processes started here outlive the lock block: they must not inherit it.
  (
    flock -w 120 9 || exit 0
    if wineserver -p"${KEYWRIGHT_WINE_PERSIST:-120}" </dev/null >/dev/null 2>&1 9>&-; then
      wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.start.lock"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  keywright_wine_session
fi
