#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer harnesses with clang and runs each for FUZZ_SECONDS (default 60),
# starting from its seed corpus in fuzz/corpus/<name>/ (left unchanged; new inputs go to
# the build directory). A crash stops the script; its input is kept in
# <build>/fuzz/artifacts-<name>/ and belongs in the seed corpus once it is fixed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# With loopback only, as the tests run (scripts/netns.sh).
source "$top/scripts/netns.sh"
isolate_network "$0" "$@"
seconds=${FUZZ_SECONDS:-60}
dir=${FUZZ_BUILD_DIR:-$top/build-fuzz}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNAMEWICK_FUZZ=ON -DNAMEWICK_TESTS=OFF -DNAMEWICK_BENCH=OFF -DNAMEWICK_WERROR=ON
harnesses=(regfile strtoint listfile headers http_response verdicts pattern dnsmessage)
cmake --build "$dir" --target "${harnesses[@]/#/fuzz_}"
for name in "${harnesses[@]}"; do
    corpus="$dir/fuzz/corpus-$name"
    artifacts="$dir/fuzz/artifacts-$name"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz_$name for ${seconds}s"
    # An input that runs for seconds is a hang (the HTTP harness's time-out is 1 s): it
    # fails the run at once instead of after the fuzzer's default of 20 minutes.
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
        "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$top/fuzz/corpus/$name"
done
