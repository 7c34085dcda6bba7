#!/usr/bin/env bash
# The README's main command: sets the machine up, builds everything with the
# sample package, checks the package and runs it under Wine.
#   With a display ($DISPLAY set): the wizard opens for you.
#   Without one: on a private Xvfb display the package runs unattended
#   (/S /D=folder), the extracted tree and the exit code are printed, and a
#   scripted walk through the wizard saves a screenshot of every page.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"

"$root/scripts/bootstrap.sh"
BUILD_ROOT="$build_root" "$root/scripts/build.sh"

package="$build_root/windows/samples/NorvikFirmwareSetup.exe"
qkpack="$build_root/host/packager/qkpack"
uidriver="$build_root/windows/uidriver/uidriver.exe"
if [ ! -f "$package" ]; then
  echo "run-sample: $package was not built (is the runtime library part of the build?)" >&2
  exit 1
fi
"$qkpack" verify "$package"

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"

if [ -n "${DISPLAY:-}" ]; then
  wine_session_begin "$build_root/windows" --use-display
  trap wine_session_end EXIT
  echo "run-sample: starting the wizard of $package"
  status=0
  wine "$package" || status=$?
  echo "run-sample: the package ended with exit code $status (low 8 bits)"
  exit 0
fi

wine_session_begin "$build_root/windows"
trap wine_session_end EXIT
run_dir="$build_root/sample-run"
rm -rf "$run_dir"
mkdir -p "$run_dir/screenshots"
destination="$run_dir/Norvik Firmware"

# The driver reports the full 32-bit exit code; plain wine only its low byte.
exit_code_of() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["exitCodeSigned"])' "$1"
}

echo "run-sample: extracting unattended into $destination"
if [ -f "$uidriver" ]; then
  wine "$uidriver" --timeout 120000 --log "$(winepath -w "$run_dir/unattended.json")" -- \
    "$(winepath -w "$package")" /S "/D=$(winepath -w "$destination")" </dev/null >/dev/null 2>&1 || true
  code="$(exit_code_of "$run_dir/unattended.json" 2>/dev/null || echo unknown)"
else
  code=0
  wine "$package" /S "/D=$(winepath -w "$destination")" </dev/null >/dev/null 2>&1 || code=$?
fi
echo
echo "Extracted tree ($destination):"
(cd "$destination" 2>/dev/null && find . -type f -printf '  %10s  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k4) ||
  echo "  (nothing was extracted)"
echo
echo "Exit code: $code"

if [ -f "$uidriver" ]; then
  shots="$run_dir/screenshots"
  escape() { winepath -w "$1" | sed 's/\\/\\\\/g'; }
  cat >"$run_dir/walkthrough.txt" <<SCRIPT
window text="Welcome to Norvik Firmware Tool" timeout=60000
  screenshot "$(escape "$shots/1-welcome.png")"
  click 1
window text="Readme Information"
  screenshot "$(escape "$shots/2-readme.png")"
  click 1
window text="Destination Folder for Files"
  settext 20 "$(escape "$run_dir/walkthrough")"
  screenshot "$(escape "$shots/3-folder.png")"
  click 1
window text="Completing Norvik Firmware Tool"
  screenshot "$(escape "$shots/4-final.png")"
  click 1
no-more-windows
SCRIPT
  if wine "$uidriver" --timeout 120000 --script "$(winepath -w "$run_dir/walkthrough.txt")" \
      --log "$(winepath -w "$run_dir/walkthrough.json")" -- "$(winepath -w "$package")" \
      </dev/null >/dev/null 2>&1; then
    echo "Screenshots of the wizard's pages: $shots"
    ls "$shots" | sed 's/^/  /'
  else
    echo "run-sample: the scripted walk through the wizard failed; see $run_dir/walkthrough.json" >&2
  fi
fi
echo "More screenshots (every page, the overwrite question, the error boxes) are taken by"
echo "the end-to-end tests: $build_root/windows/tests/e2e/screenshots"
