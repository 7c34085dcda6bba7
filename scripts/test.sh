#!/usr/bin/env bash
# Builds everything and runs every test: host tests natively, Windows tests
# under Wine on a private display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"

status=0
(cd "$root/build/host" && ctest --output-on-failure -j "$(nproc)") || status=1

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"
wine_session_begin "$root/build/windows"
trap wine_session_end EXIT
(cd "$root/build/windows" && ctest --output-on-failure -j 4) || status=1
exit $status
