#!/usr/bin/env bash
# One harness in CI: the kept regression inputs once each, then a bounded
# run from the seed corpus (new inputs go to a scratch folder, never into
# the seeds). A finding is written beside the harness as crash-*, leak-*,
# timeout-* or oom-*.
#   run_smoke.sh HARNESS SEEDS REGRESSIONS RUNS
set -euo pipefail
harness="$1" seeds="$2" regressions="$3" runs="$4"
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  "$harness" -runs=1 "$regressions"/*
fi
scratch="$(mktemp -d)"
log="$(mktemp)"
trap 'rm -rf "$scratch" "$log"' EXIT
status=0
"$harness" -runs="$runs" -seed=1 -max_len=65536 -timeout=10 -rss_limit_mb=3072 \
  -print_final_stats=1 -artifact_prefix="$(dirname "$harness")/" "$scratch" "$seeds" \
  >"$log" 2>&1 || status=$?
grep -v -E '^#[0-9]+' "$log" | tail -n 60
grep -E '^#[0-9]+' "$log" | tail -n 1
exit $status
