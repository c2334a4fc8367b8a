#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# README's first steps in README's order on this tree: scripts/run.sh (here with
# `check --help`, which needs no display), then `cmake --install build` into a fresh
# prefix, then the installed program and its manual page. CI runs it after the suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
bash "$top/scripts/run.sh" check --help >/dev/null
cmake --install "$top/build" --prefix "$prefix" >/dev/null
"$prefix/bin/namewick" check --help >/dev/null
"$prefix/bin/namewick-cli" check --help >/dev/null
# The installed namewick finds the window's program in libexec: --batch over an empty list.
work=$prefix/work
mkdir -p "$work"
(cd "$work" && XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data \
    QT_QPA_PLATFORM=offscreen "$prefix/bin/namewick" --batch 2>/dev/null) | grep -q '^0 names checked'
# watch run loads the desktop notifier from beside the window's program.
test -f "$prefix/libexec/namewick/namewick-desktop.so"
MANWIDTH=80 man -l "$prefix/share/man/man1/namewick.1" >/dev/null
echo "install-check: run.sh, cmake --install and the installed namewick work"
