#!/bin/sh
# SPDX-License-Identifier: MIT
# cmake --install into a fresh prefix puts everything where a desktop, man and bash find
# it; the completion works in a bash without the bash-completion package.
# Usage: install.sh BUILD-DIR CMAKE
set -eu
build=$1
cmake=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/namewick share/applications/namewick.desktop \
    share/icons/hicolor/48x48/apps/namewick.png share/icons/hicolor/scalable/apps/namewick.svg \
    share/man/man1/namewick.1 share/bash-completion/completions/namewick; do
    if [ ! -f "$prefix/$f" ]; then
        echo "not installed: $f"
        status=1
    fi
done
[ -x "$prefix/bin/namewick" ] || { echo "bin/namewick is not executable"; status=1; }
# man finds the page through the PATH alone.
if command -v man >/dev/null; then
    if ! PATH="$prefix/bin:/usr/bin:/bin" MANPATH= MANWIDTH=80 man -w namewick 2>/dev/null |
        grep -q "$prefix"; then
        echo "man -w namewick does not find the installed page"
        status=1
    fi
fi
complete_words() { # the words bash offers for a command line ending in $*
    env -i HOME="$prefix" bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _namewick; echo "${COMPREPLY[*]}"' sh "$prefix/share/bash-completion/completions/namewick" "$@"
}
expect() { # expect WANT WORDS...
    want=$1; shift
    got=$(complete_words "$@")
    if [ "$got" != "$want" ]; then
        echo "completing '$*': got '$got', want '$want'"
        status=1
    fi
}
expect "check" namewick che
expect "--pattern --prefix --per-server --progress" namewick check --p
expect "--sets" namewick registry --se
expect "available" namewick check --only av
touch "$prefix/names.txt"
expect "$prefix/names.txt" namewick check --list "$prefix/nam"
exit $status
