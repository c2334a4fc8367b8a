#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Run by ctest inside the namespace scripts/test.sh makes: the suite sees loopback only, so
# nothing a test sends can leave the machine. Skipped (77) when ctest runs outside it.
set -uo pipefail
[ -n "${NAMEWICK_NETNS:-}" ] || { echo "not started by scripts/test.sh: nothing to check"; exit 77; }
interfaces=$(awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev | tr '\n' ' ')
[ "$interfaces" = "lo " ] || { echo "interfaces other than lo: $interfaces"; exit 1; }
# A route off the machine does not exist: a connection to a public address fails at once.
if timeout 5 bash -c 'exec 3<>/dev/tcp/192.0.2.1/80' 2>/dev/null; then
    echo "reached 192.0.2.1"; exit 1
fi
# Loopback itself works: a listener on 127.0.0.1 is reachable.
python3 - <<'PY' || exit 1
import socket
server = socket.socket(); server.bind(("127.0.0.1", 0)); server.listen()
client = socket.create_connection(server.getsockname(), timeout=5)
print("loopback reachable on port", server.getsockname()[1])
PY
