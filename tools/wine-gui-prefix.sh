#!/usr/bin/env bash
# Makes (once) and selects a Wine prefix for showing Keywright's window.
#
#   source tools/wine-gui-prefix.sh
#   keywright_gui_prefix app|test
#
# app:  ~/.cache/keywright/wine-app, used by tools/run.sh: Chinese fonts, and the
#       system colours of Windows 10 and 11 (with Wine's own the window's
#       background, COLOR_MENU, is lighter than its labels' button face; on
#       Windows both are 240 240 240, so the labels sit on the window unseen).
# test: the same, and ~/.cache/keywright/wine-gui, used by the end-to-end tests: Chinese fonts,
#       Wine draws its own window frames (no window manager, and no 2 s wait when
#       a window closes) with the sizes of Windows 10 and 11 (a 22 px caption,
#       a 4 px padded border and a 1 px border), at 96 DPI (the tests change it), and the shell's folder and browser opens go to a
#       logging stand-in, C:\keywright-test\opener.exe, instead of real programs.
# KEYWRIGHT_GUI_WINEPREFIX overrides the location. The prefix is created and
# set up under an flock on "<prefix>.lock"; callers that must have the prefix to
# themselves (the tests) take the same lock for their whole run.
#
# Exports WINEPREFIX, WINEARCH, WINEDEBUG and WINEDLLOVERRIDES.

# Bump when the registry settings below change: existing prefixes get them again.
keywright_gui_prefix_version=5

keywright_gui_prefix_reg() {
  local mode=$1
  # The window asks for "Microsoft YaHei UI"; message boxes use "MS Shell Dlg".
  cat <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Control Panel\Colors]
"Menu"="240 240 240"
"ButtonFace"="240 240 240"
"Window"="255 255 255"
"WindowText"="0 0 0"
"ButtonText"="0 0 0"
"MenuText"="0 0 0"
"GrayText"="109 109 109"
"Highlight"="0 120 215"
"HighlightText"="255 255 255"
EOF
  [ "$mode" = test ] || return 0
  cat <<'EOF'

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060

[HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics]
"CaptionHeight"="-330"
"CaptionWidth"="-330"
"PaddedBorderWidth"="-60"
"BorderWidth"="-15"

[-HKEY_CLASSES_ROOT\folder\shell\open\ddeexec]

[HKEY_CLASSES_ROOT\folder\shell\open\command]
@="\"C:\\keywright-test\\opener.exe\" \"%1\""

[HKEY_CLASSES_ROOT\https\shell\open\command]
@="\"C:\\keywright-test\\opener.exe\" \"%1\""

[HKEY_CLASSES_ROOT\http\shell\open\command]
@="\"C:\\keywright-test\\opener.exe\" \"%1\""
EOF
}

keywright_gui_prefix() {
  local mode=${1:-app}
  case $mode in app | test) ;; *)
    echo "keywright_gui_prefix: mode must be app or test, not '$mode'" >&2
    return 2
    ;;
  esac
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/keywright
  local name=wine-app
  [ "$mode" = test ] && name=wine-gui
  export WINEPREFIX=${KEYWRIGHT_GUI_WINEPREFIX:-$cache/$name}
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko download prompts: the program needs neither.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
  local stamp="$WINEPREFIX/.keywright-$mode-ready"
  local want="version $keywright_gui_prefix_version"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
      exit 0
    fi
    echo "Preparing the Wine prefix $WINEPREFIX (the first time takes a while) ..." >&2
    # No display is needed to create a prefix, and none must be opened.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      DISPLAY= wineboot -i >/dev/null 2>&1 || true
    fi
    local reg
    reg=$(mktemp --suffix=.reg)
    keywright_gui_prefix_reg "$mode" >"$reg"
    DISPLAY= wine regedit "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
    local rc=$?
    rm -f "$reg"
    wineserver -w
    if [ $rc -ne 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "Could not set up the Wine prefix $WINEPREFIX" >&2
      exit 1
    fi
    echo "$want" >"$stamp"
  ) 9>"$WINEPREFIX.lock"
}
