# Shared by the fuzz scripts (sourced). The fuzz build and what each target
# is given: its seeds (fuzz/corpus/<target> and fuzz/corpus/grown/<target>), its dictionary
# (fuzz/dictionaries.txt) and its longest input (fuzz/max_lengths.txt).
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}

# Builds every target with clang, AddressSanitizer and UBSan, optimised as
# fuzzers are usually built (unoptimised code runs several times slower).
build_fuzz_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=ON \
    -DVANTOR_TESTS=OFF -DVANTOR_FUZZ=ON >/dev/null
  cmake --build "$FUZZ_BUILD" --target vantor_fuzz_all
}

fuzz_targets() { grep -v '^[[:space:]]*$' "$FUZZ_BUILD/fuzz/fuzz_targets.txt"; }

# The options a target runs with: "-dict=..." from fuzz/dictionaries.txt and
# "-max_len=..." from fuzz/max_lengths.txt, each where the target has one.
fuzz_target_options() {
  local dict length
  dict=$(awk -v t="$1" '$1 == t { print $2 }' fuzz/dictionaries.txt)
  if [[ -n "$dict" ]]; then echo "-dict=fuzz/dict/$dict"; fi
  length=$(awk -v t="$1" '$1 == t { print $2 }' fuzz/max_lengths.txt)
  if [[ -n "$length" ]]; then echo "-max_len=$length"; fi
}

# Copies the target's seeds, and what campaigns grew from them, into the directory.
copy_fuzz_seeds() {
  local from
  for from in "fuzz/corpus/$1" "fuzz/corpus/grown/$1"; do
    if [[ -d "$from" ]]; then cp -r "$from/." "$2/"; fi
  done
}

# The library function a target's known crash happens inside
# (fuzz/known_crashes.txt); empty when it has none.
known_crash_function() { awk -v t="$1" '$1 == t { print $2 }' fuzz/known_crashes.txt; }

# Runs a crash input again and prints "known" when the crash happens inside
# the target's known crash function: the stack reaches that function before
# any frame of the target itself (the fuzzer's and the sanitizers' own
# reporting frames aside). Anything else, a crash that does not come back
# included, prints "new".
classify_crash() {
  local target=$1 input=$2 inside report
  inside=$(known_crash_function "$target")
  if [[ -z "$inside" ]]; then echo new; return; fi
  report=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}stack_trace_format='#%n %m %f'" \
    timeout 300 "$FUZZ_BUILD/fuzz/$target" "$input" 2>&1 </dev/null || true)
  if awk -v target="$target" -v inside="$inside" '
      /^#[0-9]+ / {
        module = $2; function_name = $0
        sub(/^#[0-9]+ [^ ]+ /, "", function_name)
        if (function_name ~ /^(fuzzer::|__sanitizer|__asan|__interceptor|__ubsan)/) next
        if (index(function_name, inside "(") == 1) { found = 1; exit }
        n = split(module, parts, "/")
        if (parts[n] == target) exit
      }
      END { exit !found }' <<<"$report"; then
    echo known
  else
    echo new
  fi
}
