#!/usr/bin/env bash
# Builds the program and starts it on a data directory: the one given, or
# ~/VantorMail (created when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TESTS=OFF >/dev/null
cmake --build build --target vantor
data_dir="${1:-$HOME/VantorMail}"
mkdir -p "$data_dir"
exec build/vantor "$data_dir"
