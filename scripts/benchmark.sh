#!/usr/bin/env bash
# Measures the sample package under Wine and prints a table: time to the
# welcome page, unattended extraction time and throughput, peak memory, and
# the sizes of the package's parts. Timings are printed, never judged.
#   scripts/benchmark.sh [-n RUNS] [--no-build]
# Run it after scripts/run-sample.sh (which installs what it needs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"

runs=5
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="${2:?-n needs a number}"; shift 2 ;;
    -n*) runs="${1#-n}"; shift ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "benchmark: unknown option $1 (use -n RUNS, --no-build)" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) echo "benchmark: -n wants a positive number" >&2; exit 2 ;; esac

if [ "$build" = 1 ]; then
  BUILD_ROOT="$build_root" "$root/scripts/build.sh" >/dev/null
fi
windows="$build_root/windows"
package="$windows/samples/NorvikFirmwareSetup.exe"
qkpack="$build_root/host/packager/qkpack"
probe="$windows/bench/bench_probe.exe"
baseline="$windows/bench/bench_baseline.exe"
uidriver="$windows/uidriver/uidriver.exe"
for f in "$package" "$qkpack" "$probe" "$baseline"; do
  [ -f "$f" ] || { echo "benchmark: $f is missing (build first)" >&2; exit 1; }
done

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"
work="$build_root/bench-run"
rm -rf "$work"
mkdir -p "$work"
wine_session_begin "$windows"
trap 'wine_session_end; rm -rf "$work/extract"' EXIT

"$qkpack" inspect --json "$package" >"$work/inspect.json"
samples="$work/samples.txt"
: >"$samples"

win() { winepath -w "$1"; }
probe_w="$(win "$probe")"
package_w="$(win "$package")"
baseline_w="$(win "$baseline")"
# No spaces: /D takes the rest of the command line as it stands.
extract_dir="$work/extract"
extract_w="$(win "$extract_dir")"

now_ns() { date +%s%N; }
# Milliseconds between two now_ns readings, with three decimals.
ms_between() {
  local us=$(( ($2 - $1) / 1000 ))
  printf '%d.%03d' $((us / 1000)) $((us % 1000))
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# One probe run; prints its line of name=value pairs.
run_probe() {
  local out
  if ! out="$(wine "$probe_w" "$@" </dev/null 2>&1)"; then
    echo "benchmark: probe failed: $out" >&2
    return 1
  fi
  printf '%s\n' "$out"
}

welcome_sample() {
  local name="$1" program="$2" out
  out="$(run_probe window --timeout 60000 "Welcome to" -- "$program")" || return 0
  [ "$(field exit_code "$out")" = 2 ] ||
    echo "benchmark: $name ended with $(field exit_code "$out") after Cancel, not 2" >&2
  echo "welcome_$name $(field window_ms "$out")" >>"$samples"
}

extract_sample() {
  local out start end
  rm -rf "$extract_dir"
  start="$(now_ns)"
  out="$(run_probe run --timeout 120000 -- "$package_w" /S "/D=$extract_w")" || return 0
  end="$(now_ns)"
  [ "$(field exit_code "$out")" = 0 ] ||
    echo "benchmark: unattended run ended with $(field exit_code "$out"), not 0" >&2
  echo "extract_package $(field total_ms "$out")" >>"$samples"
  echo "extract_wall $(ms_between "$start" "$end")" >>"$samples"
  echo "peak_ws_package $(field peak_working_set_kb "$out")" >>"$samples"
  echo "peak_private_package $(field peak_private_kb "$out")" >>"$samples"
}

start_sample() {
  local out
  out="$(run_probe run --timeout 60000 -- "$baseline_w" /exit)" || return 0
  echo "start_baseline $(field total_ms "$out")" >>"$samples"
  echo "peak_ws_baseline $(field peak_working_set_kb "$out")" >>"$samples"
}

driver_script="$work/welcome.txt"
cat >"$driver_script" <<'SCRIPT'
window text="Welcome to" timeout=60000
  click 2
no-more-windows
SCRIPT
driver_sample() {
  local name="$1" program="$2" start end
  start="$(now_ns)"
  if ! wine "$(win "$uidriver")" --timeout 60000 --script "$(win "$driver_script")" -- "$program" \
      </dev/null >/dev/null 2>&1; then
    echo "benchmark: the UI driver run of $name failed" >&2
    return 0
  fi
  end="$(now_ns)"
  echo "driver_$name $(ms_between "$start" "$end")" >>"$samples"
}

one_round() {
  welcome_sample package "$package_w"
  welcome_sample baseline "$baseline_w"
  start_sample
  extract_sample
  if [ -f "$uidriver" ]; then
    driver_sample package "$package_w"
    driver_sample baseline "$baseline_w"
  fi
}

echo "benchmark: warm-up run, then $runs timed runs (package: $package)" >&2
one_round
: >"$samples"
# Interleaved rounds: a disturbance of the machine hits every measure alike.
for i in $(seq 1 "$runs"); do
  echo "benchmark: run $i of $runs" >&2
  one_round
done
[ -s "$samples" ] || { echo "benchmark: no run succeeded" >&2; exit 1; }
echo
python3 "$root/bench/summarize.py" "$samples" "$work/inspect.json" "$runs"
