#!/usr/bin/env bash
# Builds everything and runs every test: host tests natively, Windows tests
# under Wine on a private display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# BUILD_ROOT lets several build trees live side by side.
build_root="${BUILD_ROOT:-$root/build}"
BUILD_ROOT="$build_root" "$root/scripts/build.sh"

status=0
(cd "$build_root/host" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1
# The fuzzing harnesses, each for a bounded number of inputs.
BUILD_ROOT="$build_root" "$root/scripts/fuzz.sh" smoke "$@" || status=1

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"
wine_session_begin "$build_root/windows"
trap wine_session_end EXIT
# Now and then a Wine process hangs after its program has ended (its output
# complete, its result printed) until the timeout kills it: a test that times
# out runs once more. A test that fails, or hangs twice, still fails.
(cd "$build_root/windows" && ctest --output-on-failure -j 4 --repeat after-timeout:2 "$@") || status=1
# A short soak of the sample package; scripts/soak.sh runs the full one.
if [ $# -eq 0 ]; then
  SOAK_NO_BUILD=1 BUILD_ROOT="$build_root" "$root/scripts/soak.sh" 20 --require-stale-cleanup || status=1
fi
exit $status
