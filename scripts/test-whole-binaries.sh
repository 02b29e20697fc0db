#!/usr/bin/env bash
# Runs every GoogleTest binary of a build once as one process, all its tests
# in order, in the directory and with the environment ctest gives it. ctest
# runs each test in a process of its own, which hides a test that leaves
# state behind for the next one; this run finds it.
# test-whole-binaries.sh [BUILD_DIRECTORY]   (default build-tests; VANTOR_TEST_JOBS
# binaries at a time, else one per processor)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
logs="$build/whole-binaries"
rm -rf "$logs"
mkdir -p "$logs"

# One line per binary: serial flag, working directory, binary, then the
# environment ctest sets for it (NAME=VALUE, tab-separated).
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not any(a.startswith("--gtest_filter") for a in command) or command[0] in seen:
        continue
    seen.add(command[0])
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    serial = "1" if properties.get("RUN_SERIAL") else "0"
    workdir = properties.get("WORKING_DIRECTORY", ".")
    print("\t".join([serial, workdir, command[0]] + list(properties.get("ENVIRONMENT", []))))
' >"$logs/binaries.txt"

run_one() {
  local serial workdir binary
  IFS=$'\t' read -r -a fields <<<"$1"
  serial=${fields[0]}
  workdir=${fields[1]}
  binary=${fields[2]}
  local log="$2/$(basename "$binary").log"
  if (cd "$workdir" && env "${fields[@]:3}" "$binary" >"$log" 2>&1 </dev/null); then
    echo "passed whole: $(basename "$binary")"
  else
    echo "FAILED whole: $(basename "$binary") (log: $log)"
    tail -n 30 "$log"
    return 1
  fi
}
export -f run_one

status=0
# The binaries ctest runs one test at a time (real servers) run one after
# another here too; the others side by side.
grep -P '^0\t' "$logs/binaries.txt" | tr '\n' '\0' |
  xargs -0 -r -P "${VANTOR_TEST_JOBS:-$(nproc)}" -I{} bash -c 'run_one "$1" "$2"' _ {} "$(realpath "$logs")" || status=1
while IFS= read -r line; do
  run_one "$line" "$(realpath "$logs")" || status=1
done < <(grep -P '^1\t' "$logs/binaries.txt")
exit $status
