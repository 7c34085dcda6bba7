#!/usr/bin/env bash
# Runs a Windows test program at another system DPI in the test prefix. Wine
# reads the DPI when a process starts, so the setting is made for this run
# only and removed again; CTest runs the test alone (RUN_SERIAL), and a
# cleanup step removes the setting should this script be killed.
#   run_at_dpi.sh PREFIX DPI PROGRAM [ARGS...]
#   run_at_dpi.sh PREFIX reset
set -euo pipefail
export WINEPREFIX="$1" WINEDEBUG=-all
key='HKCU\Control Panel\Desktop'
reset() { wine reg delete "$key" /v LogPixels /f </dev/null >/dev/null 2>&1 || true; }
if [ "$2" = reset ]; then
  reset
  exit 0
fi
dpi="$2"
shift 2
trap reset EXIT
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
wine "$@"
