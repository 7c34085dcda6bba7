#!/usr/bin/env bash
# The soak of the sample package under Wine (tests/soak/soak_runs.py):
#   soak.sh [RUNS] [soak_runs.py options]      default 200 runs
# Builds first unless SOAK_NO_BUILD=1 (test.sh has built already); uses the
# Windows tree's prefix and a private display unless WINEPREFIX is set already.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"
runs="${1:-200}"
shift || true
if [ "${SOAK_NO_BUILD:-0}" != 1 ]; then
  BUILD_ROOT="$build_root" "$root/scripts/build.sh" >/dev/null
fi
fixtures="$build_root/soak/fixtures"
python3 "$root/tests/e2e/make_e2e_fixtures.py" "$build_root/host/packager/qkpack" \
  "$build_root/windows/samples/NorvikFirmwareSetup.exe" "$fixtures" >/dev/null
if [ -z "${WINEPREFIX:-}" ]; then
  # shellcheck source=../tests/wine/session.sh
  . "$root/tests/wine/session.sh"
  wine_session_begin "$build_root/windows"
  trap wine_session_end EXIT
fi
python3 "$root/tests/soak/soak_runs.py" --uidriver "$build_root/windows/uidriver/uidriver.exe" \
  --package "$build_root/windows/samples/NorvikFirmwareSetup.exe" --fixtures "$fixtures" \
  --drive-c "$WINEPREFIX/drive_c" --runs "$runs" --report "$build_root/soak/report.json" "$@"
