#!/usr/bin/env bash
# Each fuzz target, run once over its seeds, must reach the functions it is
# named for (fuzz/entry_functions.txt): a target that stops short of its
# parser passes every run while testing nothing. Needs the fuzz build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
failed=0
while read -r target function; do
  [[ -z "$target" || "$target" == \#* ]] && continue
  seeds=$(mktemp -d)
  copy_fuzz_seeds "$target" "$seeds"
  report=$("$FUZZ_BUILD/fuzz/$target" -runs=0 -print_coverage=1 "$seeds" 2>&1 </dev/null || true)
  rm -rf "$seeds"
  # No grep -q here: under pipefail its early exit would fail the pipeline.
  if grep "^COVERED_FUNC: " <<<"$report" | grep -F " $function" >/dev/null; then
    echo "$target reaches $function"
  else
    echo "$target never reaches $function" >&2
    failed=1
  fi
done < fuzz/entry_functions.txt
exit "$failed"
