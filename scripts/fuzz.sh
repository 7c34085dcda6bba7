#!/usr/bin/env bash
# The libFuzzer harnesses of fuzz/, in build trees of their own (clang).
#   fuzz.sh smoke                  build, then each harness for a bounded number of inputs (CTest)
#   fuzz.sh campaign [SECONDS] [HARNESS...]
#                                  each harness for SECONDS (default 3600) on all cores, corpus kept
#                                  in build/fuzz-corpus/<harness>; findings land there as crash-* etc.
#   fuzz.sh coverage [HARNESS...]  source coverage of the kept corpora (llvm-cov report)
# FUZZ_32=1 builds and runs 32-bit harnesses instead (size_t and address space
# as in the program); their trees and corpora carry a "32".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"
bits=""
bits_option=()
if [ "${FUZZ_32:-0}" = 1 ]; then
  bits=32
  bits_option=(-DQK_FUZZ_32=ON)
fi
jobs="$(nproc)"
all_harnesses=(package_layout archive_walk verify language_file dialog_file file_rules markdown expansion)

configure() {
  local tree="$1"
  shift
  cmake -S "$root" -B "$tree" -DQK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${bits_option[@]}" "$@" >/dev/null
  cmake --build "$tree" -j "$jobs" >/dev/null
}

harness_list() {
  if [ $# -gt 0 ]; then echo "$@"; else echo "${all_harnesses[@]}"; fi
}

seeds() {
  (cd "$build_root/fuzz$bits" && ctest -R '^fuzz_seeds$' >/dev/null)
}

command="${1:-smoke}"
shift || true
case "$command" in
  smoke)
    configure "$build_root/fuzz$bits"
    (cd "$build_root/fuzz$bits" && ctest --output-on-failure -j "$jobs" "$@")
    ;;
  campaign)
    seconds="${1:-3600}"
    shift || true
    configure "$build_root/fuzz$bits"
    seeds
    corpus_root="$build_root/fuzz$bits-corpus"
    for name in $(harness_list "$@"); do
      corpus="$corpus_root/$name"
      mkdir -p "$corpus"
      echo "== $name: $seconds s on $jobs workers"
      (cd "$corpus_root" && "$build_root/fuzz$bits/fuzz/fuzz_$name" -max_total_time="$seconds" \
        -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout=10 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$corpus_root/$name-" \
        "$corpus" "$build_root/fuzz$bits/fuzz/seeds/$name" >/dev/null 2>&1) || true
      # Inputs run and edges reached, summed over the workers' logs.
      awk '/stat::number_of_executed_units/ {runs += $2} END {print "inputs run: " runs}' \
        "$corpus_root"/fuzz-*.log
      grep -h -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$corpus_root"/fuzz-*.log | tail -n 1
      rm -f "$corpus_root"/fuzz-*.log
      ls "$corpus_root" | grep -E "^$name-(crash|leak|timeout|oom)-" || echo "no findings"
    done
    ;;
  coverage)
    tree="$build_root/fuzz$bits-coverage"
    configure "$tree" -DQK_FUZZ_COVERAGE=ON
    (cd "$tree" && ctest -R '^fuzz_seeds$' >/dev/null)
    profiles="$tree/profiles"
    rm -rf "$profiles"
    mkdir -p "$profiles"
    objects=()
    for name in $(harness_list "$@"); do
      inputs=("$tree/fuzz/seeds/$name")
      [ -d "$build_root/fuzz$bits-corpus/$name" ] && inputs+=("$build_root/fuzz$bits-corpus/$name")
      LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" \
        "$tree/fuzz/fuzz_$name" -runs=0 -timeout=10 -rss_limit_mb=3072 "${inputs[@]}" >/dev/null 2>&1 || true
      objects+=(-object "$tree/fuzz/fuzz_$name")
    done
    llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
    # The program's, the packager's and the runtime library's own files.
    llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/merged.profdata" \
      -ignore-filename-regex='(\.deps|fuzz|/usr)/'
    # The SDK's archive reader and decoders as the walks reach them.
    sdk="$root/.deps/lzma-sdk/C"
    llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/merged.profdata" \
      "$sdk"/7zArcIn.c "$sdk"/LzmaDec.c "$sdk"/Lzma2Dec.c "$sdk"/Bcj2.c \
      "$sdk"/Bra.c "$sdk"/Bra86.c "$sdk"/BraIA64.c "$sdk"/Delta.c 2>/dev/null | sed -e "s|$sdk/||"
    ;;
  *)
    echo "usage: fuzz.sh smoke|campaign [SECONDS] [HARNESS...]|coverage [HARNESS...]" >&2
    exit 2
    ;;
esac
