#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the program, with
# --tests those the tests need as well, with --bench those the benchmarks
# need; skips those already present. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-multimedia-dev qt6-qpa-plugins libgl-dev
  libsodium-dev
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(xvfb xauth clang
             dovecot-core dovecot-pop3d opensmtpd
             sharutils macutils coreutils socat poppler-utils)
  # The lookup and password-change peers: fingerd (with the finger it runs),
  # poppassd, and tcpserver to serve them on a loopback port.
  packages+=(fingerd finger poppassd ucspi-tcp)
fi
# The tests of secure connections make their certificate authority with the
# openssl command.
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(openssl)
fi
# The benchmarks' servers and the peers they are measured against: mpop and
# msmtp (fetching, sending), macutils hexbin (BinHex decoding); eatmydata
# (fetching with fsync off for both) and strace (their fsync counts).
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(dovecot-core dovecot-pop3d opensmtpd mpop msmtp macutils)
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
