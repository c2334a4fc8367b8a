#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shards on one machine sharing one registry budget, the way the Indexed Job runs them on a
# cluster, before there is a cluster: a PostgreSQL of its own on a loopback port (initdb in a
# temporary folder), then N shards of one list at once, each `namewick check --shard K/N
# --store postgresql://... --share-budget`. Each registry server then sees the lookups at
# once and the spacing of one run, however many shards there are.
#
#   deploy/try-shards.sh [-n SHARDS] [-b NAMEWICK-CLI] LIST [CHECK OPTION...]
#
# Each shard's results go to shard-K.csv in the current folder, its progress and summary to
# shard-K.log; the exit status is the worst of the shards'. The database goes when the
# script ends (KEEP_DB=1 keeps its folder and says where). PostgreSQL's programs are found
# in PG_BIN (default: the newest /usr/lib/postgresql/*/bin); as root it runs as nobody.
set -euo pipefail

shards=4
cli=$(command -v namewick-cli || true)
while getopts "n:b:" opt; do
    case $opt in
    n) shards=$OPTARG ;;
    b) cli=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ] || [ -z "$cli" ]; then
    echo "usage: $0 [-n SHARDS] [-b NAMEWICK-CLI] LIST [CHECK OPTION...]" >&2
    exit 2
fi
list=$1
shift

pg_bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}
[ -x "$pg_bin/postgres" ] || { echo "$0: PostgreSQL not found (set PG_BIN)" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/namewick-shards.XXXXXX")
as=()
if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$dir"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
pg_pid=""
cleanup() {
    [ -z "$pg_pid" ] || { kill -INT "$pg_pid" 2>/dev/null; wait "$pg_pid" 2>/dev/null || true; }
    if [ "${KEEP_DB:-0}" = 1 ]; then echo "$0: the database stays in $dir" >&2; else rm -rf "$dir"; fi
}
trap cleanup EXIT

"${as[@]}" "$pg_bin/initdb" -D "$dir/data" -U namewick --auth=trust -E UTF8 --no-sync \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as[@]}" "$pg_bin/postgres" -D "$dir/data" -p "$port" -k "$dir" \
    -c listen_addresses=127.0.0.1 -c max_connections=200 >"$dir/postgres.log" 2>&1 &
pg_pid=$!
for _ in $(seq 200); do
    grep -q 'ready to accept connections' "$dir/postgres.log" && break
    kill -0 "$pg_pid" 2>/dev/null || { cat "$dir/postgres.log" >&2; exit 1; }
    sleep 0.05
done
store="postgresql://namewick@127.0.0.1:$port/postgres"
echo "$0: $shards shards against $store" >&2

pids=()
for k in $(seq "$shards"); do
    "$cli" check --list "$list" --shard "$k/$shards" --store "$store" --share-budget \
        --format csv --no-progress "$@" >"shard-$k.csv" 2>"shard-$k.log" &
    pids+=($!)
done
status=0
for k in $(seq "$shards"); do
    rc=0
    wait "${pids[$((k - 1))]}" || rc=$?
    echo "shard $k/$shards: exit status $rc; $(tail -1 "shard-$k.log")" >&2
    ((rc > status)) && status=$rc
done
exit "$status"
