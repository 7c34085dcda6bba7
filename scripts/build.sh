#!/usr/bin/env bash
# Builds the host tools (build/host) and the Windows binaries (build/windows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

cmake -S "$root" -B "$root/build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/host" -j "$jobs"

cmake -S "$root" -B "$root/build/windows" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DHOST_BUILD_DIR="$root/build/host" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"
