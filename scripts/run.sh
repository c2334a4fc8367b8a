#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Namewick and starts it; arguments are passed through
# (for example --batch). The lists and the report are kept in the working directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
echo "namewick: checking the packages the build needs" >&2
"$top/scripts/deps.sh" >&2
echo "namewick: configuring the build in $top/build" >&2
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAMEWICK_TESTS=OFF \
      -DNAMEWICK_BENCH=OFF >/dev/null
echo "namewick: building (the first build takes a few minutes)" >&2
# Ninja's progress lines go to stderr, so --batch output on stdout stays clean. Both
# programs and the window's one namewick starts, so that README's `cmake --install build`
# that follows has all it installs.
cmake --build "$top/build" --target namewick namewick-window namewick-cli >&2
exec "$top/build/src/app/namewick" "$@"
