#!/usr/bin/env bash
# A fuzzing campaign: every target (or those named) for SECONDS each, one
# after the other, from its seeds and the corpus grown by earlier campaigns
# (fuzz/corpus/grown/<target>, which takes what each run adds to coverage).
# Crash inputs are kept in build-fuzz/artifacts/. Prints a table at the end.
#   scripts/fuzz-campaign.sh SECONDS [target...]
# Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
seconds=${1:?usage: scripts/fuzz-campaign.sh SECONDS [target...]}
shift
build_fuzz_targets >/dev/null
if [[ $# -gt 0 ]]; then targets=("$@"); else mapfile -t targets < <(fuzz_targets); fi
mkdir -p "$FUZZ_BUILD/artifacts" "$FUZZ_BUILD/campaign"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
table="target|runs|runs/s|coverage|features|rss|corpus|crashes"
for target in "${targets[@]}"; do
  work="$FUZZ_BUILD/campaign/$target"
  mkdir -p "$work" "fuzz/corpus/grown/$target"
  copy_fuzz_seeds "$target" "$work"
  log="$FUZZ_BUILD/campaign/$target.log"
  before=$(ls "$FUZZ_BUILD/artifacts" | grep -c "^$target-" || true)
  # A crash ends the target's run; its input is kept and counted.
  "$FUZZ_BUILD/fuzz/$target" $(fuzz_target_options "$target") -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/artifacts/$target-" "$work" >"$log" 2>&1 </dev/null || true
  after=$(ls "$FUZZ_BUILD/artifacts" | grep -c "^$target-" || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)  # none when the first input crashed
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  rss=$(sed -n 's/.* rss: \([0-9]*Mb\).*/\1/p' <<<"$last")
  # What the run found that adds coverage joins the grown corpus, kept apart
  # from the hand-made seeds (some are test vectors of the test suite).
  "$FUZZ_BUILD/fuzz/$target" -merge=1 "fuzz/corpus/grown/$target" "$work" >/dev/null 2>&1 </dev/null || true
  corpus=$(find "fuzz/corpus/grown/$target" -type f | wc -l)
  table+=$'\n'"$target|${runs:-0}|$(( ${runs:-0} / seconds ))|${cov:-?}|${ft:-?}|${rss:-?}|$corpus|$(( after - before ))"
done
column -t -s '|' <<<"$table"
