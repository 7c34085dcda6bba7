#!/usr/bin/env bash
# Builds the host tools (build/host) and the Windows binaries (build/windows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# BUILD_ROOT lets several build trees live side by side.
build_root="${BUILD_ROOT:-$root/build}"
jobs="$(nproc)"

cmake -S "$root" -B "$build_root/host" -DCMAKE_BUILD_TYPE=Release \
  -DWINDOWS_BUILD_DIR="$build_root/windows" >/dev/null
cmake --build "$build_root/host" -j "$jobs"

cmake -S "$root" -B "$build_root/windows" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DHOST_BUILD_DIR="$build_root/host" >/dev/null
cmake --build "$build_root/windows" -j "$jobs"
