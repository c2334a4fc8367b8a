#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, running and testing Namewick needs on Debian 12, when missing.
set -euo pipefail
packages=(build-essential cmake ninja-build qt6-base-dev libgl-dev fonts-dejavu-core
          clang clang-format libclang-rt-14-dev nginx-light tinyproxy whois xvfb x11-utils libpsl-dev
          publicsuffix libidn2-dev openssl iproute2 util-linux
          libqt6sql6-sqlite libqt6sql6-psql postgresql libc-ares-dev nsd man-db dbus-daemon)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
