#!/usr/bin/env bash
# Builds the program and starts it on a data directory: the one given, or
# ~/VantorMail (created when missing). It also puts the program into the
# desktop's menu for the current user (a .desktop file and the icon under
# ~/.local/share), starting it on the same data directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_TESTS=OFF >/dev/null
cmake --build build --target vantor
data_dir="${1:-$HOME/VantorMail}"
mkdir -p "$data_dir"
data_dir="$(cd "$data_dir" && pwd)"
program="$(pwd)/build/vantor"

# One argument of the Exec line: quoted, with the characters the desktop
# entry format reserves escaped, so that no path can become more than itself.
exec_argument() {
  local text="$1"
  text="${text//\\/\\\\\\\\}"
  text="${text//\"/\\\\\"}"
  text="${text//\`/\\\\\`}"
  text="${text//\$/\\\\\$}"
  text="${text//%/%%}"
  printf '"%s"' "$text"
}

share="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$share/applications" "$share/icons/hicolor/scalable/apps"
install -m 0644 resources/vantor.svg "$share/icons/hicolor/scalable/apps/vantor.svg"
exec_line="$(exec_argument "$program") $(exec_argument "$data_dir")"
entry="$(mktemp)"
while IFS= read -r line; do
  if [[ "$line" == "Exec=@EXEC@" ]]; then printf 'Exec=%s\n' "$exec_line"; else printf '%s\n' "$line"; fi
done < resources/vantor.desktop.in > "$entry"
install -m 0644 "$entry" "$share/applications/vantor.desktop"
rm -f "$entry"
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$share/applications" || true; fi

exec "$program" "$data_dir"
