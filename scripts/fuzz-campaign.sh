#!/usr/bin/env bash
# A fuzzing campaign: every target (or those named) for SECONDS each, one
# after the other, from its seeds and the corpus grown by earlier campaigns
# (fuzz/corpus/grown/<target>, which takes what each run adds to coverage).
# Crash inputs are kept in build-fuzz/artifacts/. Prints a table at the end;
# each crash in it is "known" (inside the library function that
# fuzz/known_crashes.txt names for the target) or "new".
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
# Two frames per allocation and free stack: past the caller, the sanitizer's
# frame-pointer walk reads garbage through the system libraries, which are
# built without frame pointers, and keeps every such stack as a new one. At
# the default 30 frames its stack store grew by over 4 MB a minute without
# end (store_mailbox_fuzz: 1.8 million stacks, 92 MB, after 21 minutes; 1,258
# stacks in a minute when unwound exactly, 305 with two frames). The crash
# site's own stack is still whole; run a kept input again for full
# allocation stacks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=2}
table="target|runs|runs/s|coverage|features|rss|corpus|crashes"
for target in "${targets[@]}"; do
  work="$FUZZ_BUILD/campaign/$target"
  mkdir -p "$work" "fuzz/corpus/grown/$target"
  copy_fuzz_seeds "$target" "$work"
  log="$FUZZ_BUILD/campaign/$target.log"
  before=$(ls "$FUZZ_BUILD/artifacts" | grep "^$target-" || true)
  fork=()
  # A target with a known crash outside our code would stop at it within
  # seconds: it runs in a child process that is started again after each
  # crash, for the whole time, and each crash input is kept.
  if [[ -n "$(known_crash_function "$target")" ]]; then fork=(-fork=1 -ignore_crashes=1); fi
  # Otherwise a crash ends the target's run; its input is kept and counted.
  "$FUZZ_BUILD/fuzz/$target" $(fuzz_target_options "$target") "${fork[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/artifacts/$target-" "$work" >"$log" 2>&1 </dev/null || true
  known=0 new=0
  while read -r artifact; do
    [[ -z "$artifact" ]] && continue
    if [[ "$artifact" == "$target-crash-"* && "$(classify_crash "$target" "$FUZZ_BUILD/artifacts/$artifact")" == known ]]; then
      known=$((known + 1))
    else
      new=$((new + 1))
      echo "$target: new crash input $FUZZ_BUILD/artifacts/$artifact" >&2
    fi
  done < <(comm -13 <(sort <<<"$before") <(ls "$FUZZ_BUILD/artifacts" | grep "^$target-" | sort || true))
  crashes=0
  if (( known + new > 0 )); then crashes="$known known, $new new"; fi
  # A run in child processes reports its runs in its progress lines only.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [[ -z "$runs" ]]; then runs=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed 's/^#\([0-9]*\).*/\1/' || true); fi
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)  # none when the first input crashed
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  rss=$(sed -n 's/.* rss: \([0-9]*Mb\).*/\1/p' <<<"$last")
  # What the run found that adds coverage joins the grown corpus, kept apart
  # from the hand-made seeds (some are test vectors of the test suite).
  "$FUZZ_BUILD/fuzz/$target" -merge=1 "fuzz/corpus/grown/$target" "$work" >/dev/null 2>&1 </dev/null || true
  corpus=$(find "fuzz/corpus/grown/$target" -type f | wc -l)
  table+=$'\n'"$target|${runs:-0}|$(( ${runs:-0} / seconds ))|${cov:-?}|${ft:-?}|${rss:-?}|$corpus|$crashes"
done
column -t -s '|' <<<"$table"
