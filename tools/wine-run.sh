#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a prefix kept between runs.
# CTest calls this as the cross-compiling emulator: wine-run.sh program.exe args...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-prefix.sh"
keywright_wine_session
exec wine "$@"
