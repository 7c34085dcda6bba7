#!/usr/bin/env bash
# Measures the sample package under Wine and prints a table: time to the
# welcome page, unattended extraction time and throughput, peak memory, and
# the sizes of the package's parts. Then extracts each payload set with the
# package and with the peer (the LZMA SDK's own console extractor, built for
# the same target) in interleaved runs, free and pinned to one core, beside
# the native decode-only time of the same archive (7zz t -mmt1), and prints
# both with their ratios. Timings are printed, never judged.
#   scripts/benchmark.sh [-n RUNS] [--no-build] [--sets LIST] [--core N]
# LIST: comma-separated of sample, firmware25, images500 (default: all).
# Run it after scripts/run-sample.sh (which installs what it needs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$root/build}"

runs=5
build=1
sets="sample,firmware25,images500"
core=2
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="${2:?-n needs a number}"; shift 2 ;;
    -n*) runs="${1#-n}"; shift ;;
    --no-build) build=0; shift ;;
    --sets) sets="${2:?--sets needs a list}"; shift 2 ;;
    --core) core="${2:?--core needs a number}"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "benchmark: unknown option $1 (use -n RUNS, --no-build, --sets LIST, --core N)" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) echo "benchmark: -n wants a positive number" >&2; exit 2 ;; esac
case "$core" in ''|*[!0-9]*) echo "benchmark: --core wants a core number" >&2; exit 2 ;; esac
for set in ${sets//,/ }; do
  case "$set" in sample|firmware25|images500) ;;
    *) echo "benchmark: unknown set $set (sample, firmware25, images500)" >&2; exit 2 ;;
  esac
done

if [ "$build" = 1 ]; then
  BUILD_ROOT="$build_root" "$root/scripts/build.sh" >/dev/null
fi
windows="$build_root/windows"
package="$windows/samples/NorvikFirmwareSetup.exe"
qkpack="$build_root/host/packager/qkpack"
probe="$windows/bench/bench_probe.exe"
baseline="$windows/bench/bench_baseline.exe"
uidriver="$windows/uidriver/uidriver.exe"
stub="$windows/resources/package_stub.exe"
for f in "$package" "$qkpack" "$probe" "$baseline" "$stub"; do
  [ -f "$f" ] || { echo "benchmark: $f is missing (build first)" >&2; exit 1; }
done
command -v 7zz >/dev/null || { echo "benchmark: 7zz is missing (scripts/bootstrap.sh)" >&2; exit 1; }
measured=(python3 "$root/bench/run_measured.py" --skip-first --)

tarball="$(ls "$root"/.deps/src/7zip/7zip_*.orig.tar.* 2>/dev/null | head -n 1 || true)"
[ -n "$tarball" ] || { echo "benchmark: the SDK source package is missing (scripts/bootstrap.sh)" >&2; exit 1; }
peer="$("$root/bench/build_peer.sh" "$tarball" "$build_root/bench-peer")"

# The payload sets: generated once (fixed seeds), their archives kept, the
# packages made again each run from the archive and the current stub.
data="$build_root/bench-data"
mkdir -p "$data"
archive_span() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[sys.argv[2] + "Offset"], d[sys.argv[2] + "Length"])' "$1" "$2"; }
# Writes the payload archive (with $3 = runtime: the runtime archive) of package $1 to $2.
cut_archive() {
  local json="$data/cut.json" offset length
  "$qkpack" inspect --json "$1" >"$json"
  read -r offset length < <(archive_span "$json" "${3:-payload}")
  dd if="$1" of="$2" iflag=skip_bytes,count_bytes skip="$offset" count="$length" bs=1M status=none
}
# The sets' packages carry the sample's runtime.
runtime_archive="$data/runtime.7z"
cut_archive "$package" "$runtime_archive" runtime
generator_sum="$(cat "$root/bench/make_bench_payloads.py" "$root/samples/make_payload.py" | sha256sum | cut -c1-16)"
prepare_set() {
  local set="$1" dir="$data/$1"
  if [ "$set" = sample ]; then
    mkdir -p "$dir"
    cut_archive "$package" "$dir/payload.7z"
    cp "$package" "$dir/package.exe"
    return
  fi
  if [ ! -f "$dir/payload.7z" ] || [ "$(cat "$dir/.generator" 2>/dev/null)" != "$generator_sum" ]; then
    echo "benchmark: generating and packing the $set set (once)" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    python3 "$root/bench/make_bench_payloads.py" "$set" "$dir"
    local groups=()
    [ -f "$dir/groups.txt" ] && groups=(--solid-groups "$dir/groups.txt")
    "$qkpack" pack --stub "$stub" --payload "$dir/payload" "${groups[@]}" --runtime "$runtime_archive" \
      --output "$dir/package.exe" >/dev/null
    cut_archive "$dir/package.exe" "$dir/payload.7z"
    rm -rf "$dir/payload"
    echo "$generator_sum" >"$dir/.generator"
  fi
  "$qkpack" pack --stub "$stub" --payload "$dir/payload.7z" --runtime "$runtime_archive" \
    --output "$dir/package.exe" >/dev/null
}
set_list=(${sets//,/ })
for set in "${set_list[@]}"; do prepare_set "$set"; done

# shellcheck source=../tests/wine/session.sh
. "$root/tests/wine/session.sh"
work="$build_root/bench-run"
rm -rf "$work"
mkdir -p "$work"
wine_session_begin "$windows"
# A GUI process of the prefix for the whole run: Wine's desktop process then
# stays up for both programs, as the desktop always is on Windows.
wine "$(winepath -w "$baseline")" /hold </dev/null >/dev/null 2>&1 &
holder=$!
trap 'kill "$holder" 2>/dev/null || true; wine_session_end; rm -rf "$work/extract" "$work/ours" "$work/peer"' EXIT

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

# One extraction of a set by "ours" (the package, /S /D=) or "peer" (x into
# an empty current folder), optionally pinned to one core; records the
# probe's wall time, peak working set and peak private bytes and the
# processor time the Linux side saw for the program's process.
compare_sample() {
  local set="$1" who="$2" pin="$3" dir="$work/$2" out line prefix=()
  rm -rf "$dir"
  mkdir -p "$dir"
  # The last run's files go to disk first: the kernel writing back hundreds
  # of megabytes would land in whichever run came next.
  sync
  [ "$pin" = pinned ] && prefix=(taskset -c "$core")
  if [ "$who" = ours ]; then
    out="$("${prefix[@]}" "${measured[@]}" wine "$probe_w" run --timeout 600000 -- \
      "$(win "$data/$set/package.exe")" /S "/D=$(win "$dir")" 2>&1)" || true
  else
    out="$(cd "$dir" && "${prefix[@]}" "${measured[@]}" wine "$probe_w" run --timeout 600000 -- \
      "$(win "$peer")" x "$(win "$data/$set/payload.7z")" 2>&1)" || true
  fi
  line="$(grep -m1 'total_ms=' <<<"$out" || true)"
  local cpu_line
  cpu_line="$(grep -m1 '^measured ' <<<"$out" || true)"
  if [ -z "$line" ] || [ -z "$cpu_line" ] || [ "$(field exit_code "$line")" != 0 ]; then
    echo "benchmark: $who on $set ($pin) failed: $(tail -n 3 <<<"$out")" >&2
    return 0
  fi
  local tag="${set}_${who}_${pin}"
  echo "cmp_wall_$tag $(field total_ms "$line")" >>"$samples"
  echo "cmp_cpu_$tag $(field cpu_ms "$cpu_line")" >>"$samples"
  echo "cmp_ws_$tag $(field peak_working_set_kb "$line")" >>"$samples"
  echo "cmp_private_$tag $(field peak_private_kb "$line")" >>"$samples"
}

decode_sample() {
  local set="$1" out
  out="$( { /usr/bin/time -f 'decode %e %U %S %M' 7zz t -mmt1 "$data/$set/payload.7z" >/dev/null; } 2>&1)" || {
    echo "benchmark: 7zz t failed on $set" >&2; return 0; }
  read -r _ wall user sys rss < <(grep '^decode ' <<<"$out")
  echo "cmp_decode_wall_$set $(python3 -c "print($wall * 1000)")" >>"$samples"
  echo "cmp_decode_cpu_$set $(python3 -c "print(($user + $sys) * 1000)")" >>"$samples"
  echo "cmp_decode_rss_$set $rss" >>"$samples"
}

# The order alternates from round to round ($1 odd: the package first), so
# that neither program always runs after the same one.
compare_round() {
  local set first=ours second=peer
  if [ $(( ${1:-1} % 2 )) = 0 ]; then first=peer; second=ours; fi
  for set in "${set_list[@]}"; do
    compare_sample "$set" "$first" free
    compare_sample "$set" "$second" free
    compare_sample "$set" "$first" pinned
    compare_sample "$set" "$second" pinned
    decode_sample "$set"
  done
}

# Both programs must write the same files.
check_same_output() {
  local set
  for set in "${set_list[@]}"; do
    compare_sample "$set" ours free
    compare_sample "$set" peer free
    if ! diff -r -q "$work/ours" "$work/peer" >/dev/null; then
      echo "benchmark: the package and the peer extracted different files from $set" >&2
      exit 1
    fi
  done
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
  echo "peak_private_baseline $(field peak_private_kb "$out")" >>"$samples"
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
  compare_round "${1:-1}"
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
check_same_output
one_round
: >"$samples"
# Interleaved rounds: a disturbance of the machine hits every measure alike.
for i in $(seq 1 "$runs"); do
  echo "benchmark: run $i of $runs" >&2
  one_round "$i"
done
[ -s "$samples" ] || { echo "benchmark: no run succeeded" >&2; exit 1; }
echo
python3 "$root/bench/summarize.py" "$samples" "$work/inspect.json" "$runs" "$sets" "$core"
