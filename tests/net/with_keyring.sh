#!/usr/bin/env bash
# with_keyring.sh COMMAND...: runs COMMAND in a D-Bus session of its own with
# a GNOME keyring of its own (unlocked, in a scratch directory), so that the
# keyring tests never see the user's keyring and work on a bare machine.
# with_keyring.sh --no-keyring COMMAND...: the same session bus, but one
# that cannot start a keyring (a desktop without one).
set -euo pipefail
mode=keyring
if [[ "${1:-}" == "--no-keyring" ]]; then mode=none; shift; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 -p "$scratch/runtime" "$scratch/data" "$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export VANTOR_PRIVATE_KEYRING=1
unset DISPLAY WAYLAND_DISPLAY
if [[ $mode == none ]]; then
  # A session bus with no services to start on demand.
  cat >"$scratch/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/runtime</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  exec dbus-run-session --config-file="$scratch/session.conf" -- "$@"
fi
command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon is not installed" >&2; exit 1; }
dbus-run-session -- bash -c '
  echo -n vantor-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon answers on the bus once it owns the Secret Service name.
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
' with_keyring "$@"
