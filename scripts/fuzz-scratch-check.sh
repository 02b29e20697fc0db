#!/usr/bin/env bash
# A fuzz target that crashes ends without removing its scratch directory; the
# next target to make one must remove it, or a campaign that finds crashes
# slowly fills /dev/shm. Checks this with a target killed while it runs (a
# kill ends it as abruptly as a crash). Needs the fuzz build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
target=codec_header_fuzz
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
copy_fuzz_seeds "$target" "$seeds"
"$FUZZ_BUILD/fuzz/$target" -max_total_time=600 "$seeds" >/dev/null 2>&1 </dev/null &
pid=$!
left=""
for _ in $(seq 300); do
  left=$(ls -d /dev/shm/vantor-fuzz-"$pid"-* /tmp/vantor-fuzz-"$pid"-* 2>/dev/null || true)
  [[ -n "$left" ]] && break
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
if [[ -z "$left" || ! -d "$left" ]]; then
  echo "$target made no scratch directory that outlived it" >&2
  exit 1
fi
"$FUZZ_BUILD/fuzz/$target" -runs=0 "$seeds" >/dev/null 2>&1 </dev/null
if [[ -e "$left" ]]; then
  echo "the scratch directory of a killed $target was left behind: $left" >&2
  exit 1
fi
echo "the scratch directory of a killed fuzz target is removed by the next one"
