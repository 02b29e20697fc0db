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

# Fuzz targets (libFuzzer needs clang): each runs briefly from its seeds in
# fuzz/corpus/<target>; a crash fails the run and leaves its input in
# build-fuzz/artifacts/.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON \
    -DVANTOR_TESTS=OFF -DVANTOR_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target vantor_fuzz_all
  mkdir -p build-fuzz/artifacts
  while read -r target; do
    [[ -n "$target" ]] || continue
    corpus=$(mktemp -d)
    if [[ -d "fuzz/corpus/$target" ]]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
    echo "Fuzzing $target for ${VANTOR_FUZZ_SECONDS:-20} s"
    if ! "build-fuzz/fuzz/$target" -max_total_time="${VANTOR_FUZZ_SECONDS:-20}" \
        -artifact_prefix=build-fuzz/artifacts/ "$corpus" >"build-fuzz/$target.log" 2>&1; then
      tail -n 40 "build-fuzz/$target.log"
      rm -rf "$corpus"
      exit 1
    fi
    rm -rf "$corpus"
  done < build-fuzz/fuzz/fuzz_targets.txt
fi
