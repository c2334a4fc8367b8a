#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree with the root .clang-format; with --check it changes
# nothing, lists the files that differ and fails when there are any.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    status=0
    for f in "${files[@]}"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "$f"
            status=1
        fi
    done
    exit $status
fi
clang-format --style=file -i "${files[@]}"
