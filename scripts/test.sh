#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON -DVANTOR_TESTS=ON >/dev/null
cmake --build build-tests
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-tests --output-on-failure -j"$(nproc)" --timeout 300
# Each GoogleTest binary once more as one process, so that no test can
# depend on what another one left behind.
bash scripts/test-whole-binaries.sh build-tests

# Fuzz targets (libFuzzer needs clang): each must reach the parser it is
# named for, then runs briefly from its seeds in fuzz/corpus/<target>; a
# crash fails the run and leaves its input in build-fuzz/artifacts/.
if command -v clang++ >/dev/null 2>&1; then
  source scripts/fuzz-common.sh
  build_fuzz_targets
  bash scripts/fuzz-reach.sh
  bash scripts/fuzz-scratch-check.sh
  mkdir -p "$FUZZ_BUILD/artifacts"
  while read -r target; do
    if grep -q "^$target " fuzz/ci_skip.txt; then
      echo "Not fuzzing $target: $(grep "^$target " fuzz/ci_skip.txt | cut -d' ' -f2- | sed 's/^ *//')"
      continue
    fi
    corpus=$(mktemp -d)
    copy_fuzz_seeds "$target" "$corpus"
    echo "Fuzzing $target for ${VANTOR_FUZZ_SECONDS:-20} s"
    if ! "$FUZZ_BUILD/fuzz/$target" $(fuzz_target_options "$target") -max_total_time="${VANTOR_FUZZ_SECONDS:-20}" \
        -artifact_prefix="$FUZZ_BUILD/artifacts/" "$corpus" >"$FUZZ_BUILD/$target.log" 2>&1 </dev/null; then
      tail -n 40 "$FUZZ_BUILD/$target.log"
      rm -rf "$corpus"
      exit 1
    fi
    rm -rf "$corpus"
  done < <(fuzz_targets)
fi
