#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, checks that every C++ file is formatted as .clang-format says,
# builds with warnings as errors and runs the whole test suite,
# then again under AddressSanitizer and UndefinedBehaviorSanitizer, and last runs every fuzz
# harness for FUZZ_SECONDS (default 60) from a fuzz build of its own. All of it runs in a
# network namespace of its own with loopback only (scripts/netns.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Packages first, while the network is there; then everything else with loopback only.
[ -n "${NAMEWICK_NETNS:-}" ] || "$top/scripts/deps.sh"
source "$top/scripts/netns.sh"
isolate_network "$0" "$@"
"$top/scripts/format.sh" --check ||
    { echo "these files differ from .clang-format: bash scripts/format.sh formats them" >&2; exit 1; }
jobs=$(nproc)
run_suite() { # build dir, extra cmake options...
    local dir=$1; shift
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAMEWICK_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}
run_suite "$top/build-test"
run_suite "$top/build-asan" -DNAMEWICK_SANITIZE=ON -DNAMEWICK_BENCH=OFF
FUZZ_SECONDS=${FUZZ_SECONDS:-60} FUZZ_BUILD_DIR="$top/build-fuzz" "$top/scripts/fuzz.sh"
