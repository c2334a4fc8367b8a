#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, running and testing Namewick needs on Debian 12, when missing.
set -euo pipefail
packages=(build-essential cmake ninja-build qt6-base-dev libgl-dev fonts-dejavu-core
          clang clang-format libclang-rt-14-dev nginx-light tinyproxy whois xvfb x11-utils libpsl-dev
          publicsuffix libidn2-dev openssl iproute2 util-linux
          libqt6sql6-sqlite libqt6sql6-psql postgresql libc-ares-dev nsd man-db dbus-daemon)
# The MCP SDK client test runs on node; a node installed otherwise (with its own npm) is kept.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The MCP SDK's own client, pinned, outside the tree where tests/serve looks for it
# (NAMEWICK_MCP_SDK_DIR); installed again only when the pinned version is not there.
mcp_sdk_version=1.32.2
mcp_sdk_dir=${NAMEWICK_MCP_SDK_DIR:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/namewick/mcp-sdk}
installed=$(node -p "require('$mcp_sdk_dir/node_modules/@modelcontextprotocol/sdk/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$mcp_sdk_version" ]; then
    mkdir -p "$mcp_sdk_dir"
    npm install --prefix "$mcp_sdk_dir" --no-audit --no-fund --save-exact \
        "@modelcontextprotocol/sdk@$mcp_sdk_version"
fi
