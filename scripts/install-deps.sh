#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the program, with
# --tests those the tests need as well, with --bench those the benchmarks
# need; skips those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev
  libsodium-dev
  qtkeychain-qt6-dev
  qt6-networkauth-dev
  libssl-dev
  libgumbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--tests" ]]; then
  # w3m: an independent HTML reader the HTML conversion is checked against.
  packages+=(xvfb xauth clang
             dovecot-core dovecot-pop3d dovecot-imapd opensmtpd
             sharutils macutils coreutils socat poppler-utils w3m)
  # The lookup and password-change peers: fingerd (with the finger it runs),
  # poppassd, and tcpserver to serve them on a loopback port.
  packages+=(fingerd finger poppassd ucspi-tcp)
fi
# The end-to-end test of the sign-in follows the provider's page in a
# headless chromium.
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(chromium)
fi
# The tests of secure connections make their certificate authority with the
# openssl command.
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(openssl)
fi
# The keyring tests: a private session bus (dbus-run-session) with a GNOME
# keyring of their own, read back with secret-tool.
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(dbus gnome-keyring libsecret-tools)
fi
# The benchmarks' servers and the peers they are measured against: mpop and
# msmtp (fetching, sending), mbsync of isync (IMAP into a Maildir), macutils hexbin (BinHex decoding); eatmydata
# (fetching with fsync off for both) and strace (their fsync counts); xvfb-run
# for the program's memory with a mailbox window open.
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(dovecot-core dovecot-pop3d dovecot-imapd opensmtpd mpop msmtp isync macutils xvfb xauth)
  packages+=(eatmydata strace)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

run_as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get update -qq
run_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
