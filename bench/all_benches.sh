#!/usr/bin/env bash
# Every benchmark in one run, one after another, on two cores as a two-core
# machine would run them (each row alternates with its peer inside its own
# bench; the peers and servers inherit the pinning):
#   bash bench/all_benches.sh [OUTPUT_FILE]
# Cores: VANTOR_BENCH_CORES (default 0,1). Needs root for the network rows;
# installs the benchmarks' packages first. Prints each bench's table, and the
# machine and its load before each.
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-/dev/stdout}"
cores="${VANTOR_BENCH_CORES:-0,1}"
bash scripts/install-deps.sh --bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null
bench=build-bench/bench
{
  echo "machine: $(nproc) processors ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), benches on cores $cores"
  echo "commit: $(git rev-parse --short HEAD)"
  for command in \
      "$bench/net_pop_bench" \
      "$bench/imap_bench" \
      "$bench/store_bench 100000 /tmp/vantor-store-bench" \
      "$bench/find_bench 1200 /tmp/vantor-find-bench" \
      "$bench/window_memory_bench 100000" \
      "$bench/codec_bench"; do
    echo
    echo "== $command (load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%H:%M:%S) UTC)"
    taskset -c "$cores" $command 2>&1 | grep -v -e '^QStandardPaths' -e 'propagateSizeHints' -e '^Killed$'
  done
} | tee "$output"
