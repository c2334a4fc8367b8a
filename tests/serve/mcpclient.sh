#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the MCP SDK client test (mcpclient.mjs) against both transports: skipped (77) only
# when node is missing; a missing SDK package is a failure that says how to install it.
set -u
script=$1 program=$2 sdk=$3
if ! command -v node >/dev/null 2>&1; then
    echo "SKIP: node is not installed (scripts/deps.sh installs it); the MCP SDK client test needs it"
    exit 77
fi
if [ ! -d "$sdk/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "FAIL: @modelcontextprotocol/sdk is not installed in $sdk: run bash scripts/deps.sh"
    exit 1
fi
exec node "$script" "$program" "$sdk"
