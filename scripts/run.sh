#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Namewick and starts it; arguments are passed through
# (for example --batch).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAMEWICK_TESTS=OFF \
      -DNAMEWICK_BENCH=OFF >/dev/null
cmake --build "$top/build" --target namewick >/dev/null
exec "$top/build/src/app/namewick" "$@"
