#!/bin/sh
# SPDX-License-Identifier: MIT
# The image's entry point: namewick-cli with its arguments. With NAMEWICK_STORE set (a
# postgresql:// URL, from the Job's secret), `check` records into that store and shares each
# registry's budget with every other container that uses it (--store URL --share-budget),
# so N pods behind one address ask each registry as one run would.
set -eu
if [ "${1:-}" = check ] && [ -n "${NAMEWICK_STORE:-}" ]; then
    shift
    exec /usr/local/bin/namewick-cli check --store "$NAMEWICK_STORE" --share-budget "$@"
fi
exec /usr/local/bin/namewick-cli "$@"
