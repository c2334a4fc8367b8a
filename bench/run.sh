#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark, in one command:
#
#   bash bench/run.sh
#
# Builds what it needs (Release, in build-bench/), installs the few packages only the
# benchmark needs (Xvfb), then, in a network namespace with loopback only, starts
# loopback responders on free ports, and prints one table,
# every figure measured in this run on this machine.
#
# The window's own method: the floor (a bare blocking client), the peer (whois(1) in a
# shell loop), namewick --batch, the window's own batch run, the CPU spent in an idle wait,
# --batch at 1,000, 10,000 and 100,000 candidates, and the window's run shown on a real X
# server (Xvfb) against --batch on the same 20,000 names.
#
# The automatic lookup: a mesh of 8 loopback WHOIS registries, one per TLD, each answering
# in its own words after 50 ms and serving at most 2 queries at once (a third gets its
# limit text), asked by namewick check (TLDs alternating, and grouped: 500 of one TLD in a
# row), with --per-server 4, by --batch (one registry, one query at a time), and by peers
# on the grouped input: whois(1) in a shell loop and through xargs -P 16, an asyncio client
# and a Node client on the npm "whois" package (2 per registry); meshes of 32 registries at
# 50 and 200 ms with the default --jobs; the 8-mesh in RDAP; check over many candidates
# against instant registries; and the window's automatic run of 10,000 and 40,000
# candidates with a 10 ms timer probing the event loop. The WHOIS mesh again with
# every result recorded in a SQLite store (--store), and a store of 1,000,000 rows: the
# time of history() of one name in it, and its size.
#
# Many shards: four `check --shard K/4` at once against the 8-registry WHOIS mesh, with
# --share-budget on a PostgreSQL of the benchmark's own (loopback) and, beside it, each with
# its own budget; and the grants a second the shared budget gives, four processes asking
# one PostgreSQL for one start at a time each.
#
# DNS first: the WHOIS mesh plus one NSD serving a zone for each of its TLDs, 20,000
# candidates of which 90 % are delegated, checked with the DNS stage and (once, as it takes
# a minute) with --no-dns; and the DNS stage alone (dns_stage) against a bare c-ares client
# (dns_floor) sending the same queries.
#
# Start-up: one name checked against an instant loopback WHOIS registry (--no-dns) and
# `check --help`, by namewick-cli and by namewick, each beside whois(1) for the same name and
# its --help, and the floor of any program on namewick-cli's libraries (bench/start_floor:
# they are loaded and the application object made, nothing else): many short runs,
# interleaved, since one lasts milliseconds.
#
# Each figure is the median of several runs (min and max beside it), each run in a fresh temporary working
# directory, XDG_CONFIG_HOME and XDG_CACHE_HOME, and a fresh mesh. Every run's result is
# checked (summary line, result lists, every verdict, the queries the registries saw)
# before it counts. No row reaches beyond loopback: every TLD a run can route is given a
# loopback server, and the RDAP bootstrap in use lists none of the internet's.
#
# Environment:
#   BENCH_RUNS=3          runs per row (median, min and max are shown)
#   BENCH_ROWS=all        the groups of rows to run, e.g. "mesh grouped peers": floor batch
#                         window scale idle shown mesh rdap grouped peers wide perserver
#                         stream auto store dns start shards (floor comes along with the rows measured
#                         against it; mesh includes the --store row)
#   BENCH_NAMES=100       names in list.txt; the candidates are names x suffix fields
#   BENCH_STREAM=300000   candidates of the streaming row
#   BENCH_STREAM_RUNS=3   runs of the streaming row
#   BENCH_START_RUNS=51   runs of each start-up row
#   BENCH_TIMEOUT=900     seconds one run may take before it is counted as failed
#   NAMEWICK_BENCH_BUILD  build directory (default: build-bench/ at the top of the tree)
#   BENCH_KEEP=1          keep the temporary directory (its path is printed)
#   BENCH_BEFORE=DIR      a Release build directory of an earlier tree: its namewick and
#                         dns_stage run the streaming, --store and DNS stage rows too, in the
#                         same repetitions, and a last block sets them beside this tree's
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${NAMEWICK_BENCH_BUILD:-$top/build-bench}
runs=${BENCH_RUNS:-3}
rows=" ${BENCH_ROWS:-all} "
rows=${rows//,/ }
# want <group>: whether the run includes that group of rows.
want() { [[ $rows == *" all "* || $rows == *" $1 "* ]]; }
if want batch || want window || want scale || want stream; then rows+=" floor "; fi
names=${BENCH_NAMES:-100}
stream_count=${BENCH_STREAM:-300000}
stream_runs=${BENCH_STREAM_RUNS:-3}
start_runs=${BENCH_START_RUNS:-51}
run_timeout=${BENCH_TIMEOUT:-900}
before=${BENCH_BEFORE:-}
# Suffix fields per name: the scale rows, the main rows (floor, --batch, window) and the
# peer, which starts one process per candidate and so runs at the smallest size.
scale_fields=(10 100 1000)
main_fields=100
peer_fields=10

[ -n "${NAMEWICK_NETNS:-}" ] || "$top/scripts/deps.sh"
# What only the benchmark needs: a real X server for the shown window, and the peers'
# runtimes (Node with npm, Python 3); installed before the network is taken away.
bench_packages=()
if [ -z "${NAMEWICK_NETNS:-}" ]; then
    command -v Xvfb >/dev/null || bench_packages+=(xvfb)
    command -v node >/dev/null || bench_packages+=(nodejs)
    command -v npm >/dev/null || bench_packages+=(npm)
    command -v python3 >/dev/null || bench_packages+=(python3)
fi
if (( ${#bench_packages[@]} )); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${bench_packages[@]}" >&2 ||
        { $sudo apt-get update >&2 && DEBIAN_FRONTEND=noninteractive \
              $sudo apt-get install -y --no-install-recommends "${bench_packages[@]}" >&2; }
fi
# The Node peer's package, from the npm registry, outside the tree.
node_whois=$build/bench-node/node_modules/whois/index.js
if want peers && [ ! -e "$node_whois" ]; then
    mkdir -p "$build/bench-node"
    npm install --prefix "$build/bench-node" --no-audit --no-fund --no-save whois@2.16.2 \
        >"$build/bench-npm.log" 2>&1 || echo "bench: npm install whois failed (see $build/bench-npm.log)" >&2
fi
# Packages are in; the rest runs with loopback only (scripts/netns.sh).
source "$top/scripts/netns.sh"
isolate_network "$0" "$@"
echo "bench: building in $build" >&2
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAMEWICK_TESTS=OFF \
      -DNAMEWICK_BENCH=ON -DNAMEWICK_SANITIZE=OFF >"$build/bench-configure.log" 2>&1 ||
    { cat "$build/bench-configure.log" >&2; exit 1; }
cmake --build "$build" -j 6 --target namewick namewick-window namewick-cli window_batch registry_mesh floor_client \
      bench_measure registries_stream store_history budget_grants dns_floor dns_stage start_floor >"$build/bench-build.log" 2>&1 || { tail -40 "$build/bench-build.log" >&2; exit 1; }
bin=$build/bench
namewick=$build/src/app/namewick
namewick_cli=$build/src/app/namewick-cli
stage_bin=$bin # where dns_stage comes from: BENCH_BEFORE's for its rows
if [ -n "$before" ] && { [ ! -x "$before/src/app/namewick" ] || [ ! -x "$before/bench/dns_stage" ]; }; then
    echo "bench: BENCH_BEFORE=$before holds no built namewick and dns_stage" >&2
    exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/namewick-bench.XXXXXX")
responders=()
xvfb_pid=""
cleanup() {
    for p in "${responders[@]}" $xvfb_pid; do kill "$p" 2>/dev/null || true; done
    for p in "${responders[@]}" $xvfb_pid; do wait "$p" 2>/dev/null || true; done
    if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "bench: kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

# start_responder <name> <registry_mesh options>: starts one and waits for its ports, which
# it prints before an empty line ("PORT" for --plain, "TLD PORT" for a mesh).
start_responder() {
    local name=$1; shift
    "$bin/registry_mesh" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
    responders+=($!)
    local i
    for i in $(seq 100); do
        grep -qx '' "$tmp/$name.out" 2>/dev/null && return
        sleep 0.05
    done
    echo "bench: the responder $name did not start (see $tmp/$name.err)" >&2
    exit 1
}
start_responder answer --plain
start_responder silent --silent
port_answer=$(head -1 "$tmp/answer.out")
# Another responder for the window's method: one registry of the mesh, answering at once in
# its own words (a shorter record, the mesh's event loop).
start_responder instant --tlds nwb01 --delay-ms 0 --at-once 0
port_instant=$(awk 'NF == 2 {print $2}' "$tmp/instant.out")
port_silent=$(head -1 "$tmp/silent.out")

# The names: every other one begins with "free", which the responder answers with its
# no-hit reply, so half of the candidates are available and half reserved.
name_of() { if (( $1 % 2 )); then printf 'free%04d' "$1"; else printf 'used%04d' "$1"; fi; }
: >"$tmp/names.txt"
for ((i = 1; i <= names; i++)); do printf '%s\r\n' "$(name_of "$i")" >>"$tmp/names.txt"; done
free_names=$(( (names + 1) / 2 ))

suffix_text() { # <fields>: .x0001,.x0002,...
    local f out=""
    for ((f = 1; f <= $1; f++)); do out+=$(printf '.x%04d' "$f"); (( f < $1 )) && out+=","; done
    printf '%s' "$out"
}
for f in 0 "${scale_fields[@]}" "$main_fields" "$peer_fields"; do
    [ -e "$tmp/suffix.$f" ] && continue
    suffix_text "$f" >"$tmp/suffix.$f"
    # The same candidates, one per line, for the floor and the peer.
    : >"$tmp/cand.$f"
    if (( f > 0 )); then
        IFS=, read -ra sfx <"$tmp/suffix.$f" || true # the text has no line end
        while IFS=$'\r' read -r n _; do
            printf "$n%s\n" "${sfx[@]}"
        done <"$tmp/names.txt" >"$tmp/cand.$f"
    fi
done

# fresh_dir <label>: a new working directory with its own XDG_CONFIG_HOME; sets $dir.
seq_no=0
fresh_dir() {
    seq_no=$((seq_no + 1))
    dir=$tmp/run.$seq_no.$1
    mkdir -p "$dir/config/namewick" "$dir/runtime"
    chmod 700 "$dir/runtime"
}

# write_settings <dir> <port> <fields> <timeout>
write_settings() {
    local mode=S
    (( $3 > 0 )) || mode=N
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters]\r\n'
        printf '"URLWhoIs2"="127.0.0.1:%s"\r\n' "$2"
        printf '"TimeOut"="%s"\r\n' "$4"
        printf '"MulPreSuf"="%s"\r\n' "$mode"
        printf '"DomainNameSuffix"="%s"\r\n' "$(cat "$tmp/suffix.$3")"
        printf '"ServerType"="2"\r\n'
    } >"$1/config/namewick/user.reg"
}

fail() { echo "bench: $*" >&2; echo "$*" >>"$tmp/failures"; }

# record <key> <dir>: appends the run's measurement to the key's results.
record() { cat "$2/measure" >>"$tmp/res.$1"; }

lines_of() { if [ -e "$1" ]; then grep -c '' "$1" || true; else echo missing; fi; }

# run_app <key> <kind: batch|window> <fields; 0 = empty list> [port]
run_app() {
    local key=$1 kind=$2 fields=$3 count expect rc=0
    fresh_dir "$key"
    write_settings "$dir" "${4:-$port_answer}" "$fields" 6
    if (( fields > 0 )); then
        cp "$tmp/names.txt" "$dir/list.txt"
        count=$((names * fields))
        expect="$count names checked. $((free_names * fields)) available, 0 on-hold and $(( (names - free_names) * fields )) reserved."
    else
        : >"$dir/list.txt"
        count=0
        expect="0 names checked. 0 available, 0 on-hold and 0 reserved."
    fi
    local cmd=("$namewick" --batch)
    [ "$kind" = window ] && cmd=("$bin/window_batch")
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime QT_QPA_PLATFORM=offscreen \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "${cmd[@]}" \
        >"$dir/stdout" 2>"$dir/stderr") || rc=$?
    if (( rc != 0 )); then
        fail "$key: exit status $rc (see $dir)"; return
    fi
    if [ "$(tail -1 "$dir/stdout" | tr -d '\r')" != "$expect" ]; then
        fail "$key: summary \"$(tail -1 "$dir/stdout")\", expected \"$expect\" (see $dir)"; return
    fi
    if (( fields > 0 )) && { [ "$(lines_of "$dir/notfound.txt")" != $((free_names * fields)) ] ||
                             [ "$(lines_of "$dir/found.txt")" != $(( (names - free_names) * fields )) ]; }; then
        fail "$key: result lists not stored as expected (see $dir)"; return
    fi
    record "$key" "$dir"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

run_floor() { # <key> <fields> [port]
    local rc=0
    fresh_dir "$1"
    "$bin/bench_measure" "$dir/measure" "$bin/floor_client" "${3:-$port_answer}" "$tmp/cand.$2" \
        >"$dir/stdout" 2>"$dir/stderr" || rc=$?
    local count; count=$(lines_of "$tmp/cand.$2")
    if (( rc != 0 )) || [ "$(cat "$dir/stdout")" != "$count exchanges, $((free_names * $2)) available" ]; then
        fail "$1: floor client failed (see $dir)"; return
    fi
    record "$1" "$dir"
    rm -rf "$dir"
}

run_peer() { # <key> <fields>
    local rc=0
    fresh_dir "$1"
    "$bin/bench_measure" "$dir/measure" bash -c \
        'while IFS= read -r c; do whois -h 127.0.0.1 -p "$1" "$c" || exit 1; done <"$2"' \
        peer "$port_answer" "$tmp/cand.$2" >"$dir/stdout" 2>"$dir/stderr" || rc=$?
    if (( rc != 0 )) || [ "$(grep -c 'No match for' "$dir/stdout")" != $((free_names * $2)) ]; then
        fail "$1: whois loop failed (see $dir)"; return
    fi
    record "$1" "$dir"
    rm -rf "$dir"
}

# CPU nanoseconds of a process so far: the scheduler's own count of every thread, and the
# set of threads (a thread that ends between two samples takes its count with it).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
tasks_of() { ls /proc/"$1"/task 2>/dev/null | tr '\n' ' '; }
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat 2>/dev/null || echo 0; }

# The idle wait: one name, a server that accepts and never answers, TimeOut 6; the CPU
# used by namewick --batch during five seconds of that wait.
run_idle() {
    fresh_dir idle
    write_settings "$dir" "$port_silent" 0 6
    printf 'idle\r\n' >"$dir/list.txt"
    local seen; seen=$(lines_of "$tmp/silent.out")
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime QT_QPA_PLATFORM=offscreen \
        exec "$namewick" --batch >"$dir/stdout" 2>"$dir/stderr") &
    local pid=$! i
    for i in $(seq 400); do
        (( $(lines_of "$tmp/silent.out") > seen )) && break
        sleep 0.025
    done
    if (( $(lines_of "$tmp/silent.out") <= seen )); then
        kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
        fail "idle: the query never reached the server (see $dir)"; return
    fi
    local ns0 t0 k0 start ns1 t1 k1 end
    ns0=$(cpu_ns "$pid"); t0=$(tasks_of "$pid"); k0=$(cpu_ticks "$pid"); start=$EPOCHREALTIME
    sleep 5
    ns1=$(cpu_ns "$pid"); t1=$(tasks_of "$pid"); k1=$(cpu_ticks "$pid"); end=$EPOCHREALTIME
    local rc=0
    wait "$pid" || rc=$?
    # Its one lookup times out, so the run ends with the status of a failed lookup.
    local expect="0 names checked. 0 available, 0 on-hold and 1 reserved."
    if (( rc != 3 )) || [ "$(tail -1 "$dir/stdout" | tr -d '\r')" != "$expect" ]; then
        fail "idle: exit status $rc, summary \"$(tail -1 "$dir/stdout")\" (see $dir)"; return
    fi
    local hz; hz=$(getconf CLK_TCK)
    awk -v ns0="$ns0" -v ns1="$ns1" -v k0="$k0" -v k1="$k1" -v hz="$hz" -v same="$([ "$t0" = "$t1" ] && echo 1 || echo 0)" \
        -v s="$start" -v e="$end" \
        'BEGIN { cpu = same ? (ns1 - ns0) / 1e9 : (k1 - k0) / hz; printf "%.6f %.3f\n", cpu, e - s }' \
        >>"$tmp/res.idle"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# ---- the automatic lookup: meshes of loopback registries -----------------------------

mesh_tlds=(org de pl cz dk fr nz xyz)
mesh_count=4000   # candidates of the mesh rows
mesh_small=400    # the one-at-a-time rows: each takes 50 ms per candidate
mesh_limit=320    # 8 registries x 2 at once / 0.05 s
perserver_count=1000 # the --per-server 4 row
# The wide meshes: 32 registries of TLDs no table knows, at 50 and at 200 ms.
wide_tlds=()
for ((i = 1; i <= 32; i++)); do wide_tlds+=("$(printf 'nwb%02d' "$i")"); done
wide_tld_list=$(IFS=,; echo "${wide_tlds[*]}")
wide_count_50=8000 wide_limit_50=1280   # 32 x 2 / 0.05 s
wide_count_200=3200 wide_limit_200=320  # 32 x 2 / 0.2 s

# Candidates spread over the TLDs in turn, every other one free.
mesh_candidates() { # <count> [TLD...]
    local n=$1; shift
    local tlds="${*:-${mesh_tlds[*]}}"
    awk -v n="$n" -v tlds="$tlds" 'BEGIN {
        k = split(tlds, t, " ")
        for (i = 0; i < n; i++) printf "%s%07d.%s\n", (i % 2 ? "free" : "used"), i, t[i % k + 1] }'
}
mesh_candidates "$mesh_count" >"$tmp/mesh.cand"
head -n "$mesh_small" "$tmp/mesh.cand" >"$tmp/mesh.small"
# The same candidates grouped by TLD, as a sorted list is: 500 of one TLD in a row.
for t in "${mesh_tlds[@]}"; do awk -F. -v t="$t" '$NF == t' "$tmp/mesh.cand"; done >"$tmp/mesh.grouped"
head -n "$perserver_count" "$tmp/mesh.cand" >"$tmp/mesh.perserver"
mesh_candidates "$wide_count_50" "${wide_tlds[@]}" >"$tmp/wide.50.cand"
mesh_candidates "$wide_count_200" "${wide_tlds[@]}" >"$tmp/wide.200.cand"
! want stream || mesh_candidates "$stream_count" >"$tmp/stream.cand"

# The DNS rows' candidates over the mesh's TLDs: nine in ten are "used" names delegated in
# their TLD's zone; of the rest, half are free at the registry and half registered there
# but not delegated (as a name on hold is).
dns_count=20000
nsd_dir=$tmp/nsd
mkdir -p "$nsd_dir"
awk -v n="$dns_count" -v tlds="${mesh_tlds[*]}" -v dir="$nsd_dir" -v cand="$tmp/dns.cand" \
    -v deleg="$tmp/dns.delegated" 'BEGIN {
    k = split(tlds, t, " ")
    for (j = 1; j <= k; j++)
        printf "$ORIGIN %s.\n$TTL 3600\n@ IN SOA ns.%s. h.%s. 1 7200 3600 1209600 3600\n" \
               "@ IN NS ns.%s.\nns IN A 127.0.0.1\n", t[j], t[j], t[j], t[j] >(dir "/" t[j] ".zone")
    for (i = 0; i < n; i++) {
        # The TLDs in turn; of the names of each TLD every tenth is not delegated.
        tld = t[i % k + 1]
        j = int(i / k)
        name = sprintf("%s%07d", j % 20 == 0 ? "free" : "used", i)
        print name "." tld >cand
        if (j % 10 == 0) continue
        print name "." tld >deleg
        print name " IN NS ns1.example.net." >(dir "/" tld ".zone")
    } }'

# nsd_start: NSD on a free loopback port serving the DNS rows' zones; sets nsd_port.
nsd_start() {
    local nsd attempt
    nsd=$(command -v nsd || echo /usr/sbin/nsd)
    for attempt in 1 2 3 4 5; do
        nsd_port=$((20000 + RANDOM % 40000))
        {
            printf 'server:\n  ip-address: 127.0.0.1@%s\n  port: %s\n  do-ip6: no\n' "$nsd_port" "$nsd_port"
            printf '  username: ""\n  chroot: ""\n  zonesdir: "%s"\n  database: ""\n' "$nsd_dir"
            printf '  pidfile: "%s/nsd.pid"\n  xfrdfile: "%s/xfrd.state"\n' "$nsd_dir" "$nsd_dir"
            printf '  zonelistfile: "%s/zone.list"\n  xfrdir: "%s"\n' "$nsd_dir" "$nsd_dir"
            printf '  logfile: "%s/nsd.log"\n  server-count: 1\n  rrl-ratelimit: 0\n' "$nsd_dir"
            printf 'remote-control:\n  control-enable: no\n'
            for t in "${mesh_tlds[@]}"; do printf 'zone:\n  name: "%s"\n  zonefile: "%s.zone"\n' "$t" "$t"; done
        } >"$nsd_dir/nsd.conf"
        : >"$nsd_dir/nsd.log"
        "$nsd" -d -c "$nsd_dir/nsd.conf" >"$nsd_dir/nsd.out" 2>&1 &
        responders+=($!)
        local i
        for i in $(seq 200); do
            grep -q 'nsd started' "$nsd_dir/nsd.log" 2>/dev/null && return
            kill -0 "${responders[${#responders[@]} - 1]}" 2>/dev/null || break
            sleep 0.05
        done
    done
    echo "bench: NSD did not start (see $nsd_dir)" >&2
    exit 1
}
nsd_start

# An RDAP bootstrap that names no server of the internet: with it, and a loopback server
# for every TLD a run asks, nothing leaves the machine.
cat >"$tmp/bootstrap.json" <<'JSON'
{"version": "1.0", "publication": "2099-01-01T00:00:00Z",
 "description": "the benchmark's own: no registry outside this machine",
 "services": [[["invalid"], ["https://127.0.0.1:9/"]]]}
JSON

# mesh_start <name> <registry_mesh options>: a fresh mesh; writes $tmp/<name>.json, the
# --registries file that sends every TLD of the mesh to its loopback registry.
mesh_start() {
    local name=$1; shift
    start_responder "$name" "$@"
    mesh_pid=${responders[${#responders[@]} - 1]}
    # A TLD of the wide meshes gets the not-found text the mesh answers it with.
    awk -v rdap="$([[ " $* " == *" --rdap "* ]] && echo 1 || echo 0)" -v known="${mesh_tlds[*]}" '
        BEGIN { split(known, k, " "); for (i in k) table[k[i]] = 1 }
        NF == 2 { printf "%s\"%s\": {\"%s\": \"%s127.0.0.1:%s%s\"%s}", n++ ? ", " : "{", $1,
                  rdap ? "rdap" : "whois", rdap ? "http://" : "", $2, rdap ? "/" : "",
                  ($1 in table) ? "" : ", \"notFound\": [\"No match for\"]" }
        END { print "}" }' "$tmp/$name.out" >"$tmp/$name.json"
}
# mesh_stop <name>: ends the mesh; sets mesh_answered and mesh_limited over its registries.
mesh_stop() {
    kill "$mesh_pid" 2>/dev/null || true
    wait "$mesh_pid" 2>/dev/null || true
    read -r mesh_answered mesh_limited < <(awk '$2 == "answered" {a += $3; l += $5}
        END {printf "%d %d\n", a, l}' "$tmp/$1.err")
}
mesh_port() { awk -v t="$2" '$1 == t {print $2}' "$tmp/$1.out"; }

# RDAP over HTTPS: nginx with a certificate from a CA of the benchmark's own in front of
# the RDAP mesh, one TLS port per registry, HTTP/2 where the client offers it.
tls=$tmp/tls
mkdir -p "$tls"
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$tls/server.ext"
ec_key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes) # made in milliseconds
(cd "$tls" &&
    openssl req -x509 "${ec_key[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Namewick bench CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req "${ec_key[@]}" -keyout server.key -out server.csr -subj /CN=127.0.0.1 &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile server.ext -out server.pem) >"$tls/openssl.log" 2>&1 ||
    { echo "bench: no certificate (see $tls/openssl.log)" >&2; exit 1; }

# https_start <mesh name>: nginx in front of a running RDAP mesh; rewrites the mesh's
# --registries file to the TLS ports. Ports are drawn below the ephemeral range and drawn
# again when one is taken.
https_start() {
    local mesh=$1 d=$tmp/$1.nginx try
    mkdir -p "$d/tmp"
    for try in 1 2 3 4 5; do
        local base=$((20000 + RANDOM % 10000)) n=0 conf="" json="{" tld port
        while read -r tld port; do
            [ -n "$port" ] || continue
            conf+="  upstream $tld { server 127.0.0.1:$port; keepalive 32; }
  server { listen 127.0.0.1:$((base + n)) ssl http2;
           ssl_certificate $tls/server.pem; ssl_certificate_key $tls/server.key;
           location / { proxy_pass http://$tld; proxy_http_version 1.1;
                        proxy_set_header Connection \"\"; } }
"
            [ "$n" = 0 ] || json+=", "
            json+="\"$tld\": {\"rdap\": \"https://127.0.0.1:$((base + n))/\"}"
            n=$((n + 1))
        done <"$tmp/$mesh.out"
        cat >"$d/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $d/nginx.pid;
error_log $d/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $d/tmp/body;
  proxy_temp_path $d/tmp/proxy;
  fastcgi_temp_path $d/tmp/fastcgi;
  uwsgi_temp_path $d/tmp/uwsgi;
  scgi_temp_path $d/tmp/scgi;
$conf}
CONF
        : >"$d/error.log"
        /usr/sbin/nginx -p "$d" -c "$d/nginx.conf" -e "$d/error.log" 2>>"$d/error.log" &
        nginx_pid=$!
        responders+=("$nginx_pid")
        local i up=0
        for i in $(seq 100); do
            if ! kill -0 "$nginx_pid" 2>/dev/null; then break; fi
            if (exec 3<>/dev/tcp/127.0.0.1/$((base + n - 1))) 2>/dev/null; then up=1; break; fi
            sleep 0.05
        done
        if ((up)); then
            echo "$json}" >"$tmp/$mesh.json"
            return
        fi
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        grep -q 'in use' "$d/error.log" || break
    done
    echo "bench: nginx did not start (see $d/error.log)" >&2
    exit 1
}
https_stop() {
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
}

# check_verdicts <csv> <count>: every free name available or unknown, every other one
# reserved or unknown, all there; prints the number of unknown verdicts.
check_verdicts() {
    awk -F, -v n="$2" 'NR == 1 {next}
        {seen++; v = $3
         if (v == "unknown") u++
         else if (($1 ~ /^free/) != (v == "available") || (v != "available" && v != "reserved")) bad++}
        END {if (seen != n || bad) exit 1; print u + 0}' "$1"
}

# record_mesh <key> <dir> <count> [unknown] [correct]: the run's measurement with the
# count, unknown verdicts, limited queries and correct answers (by default the candidates
# less the unknown ones) appended.
record_mesh() {
    printf '%s %s %s %s %s\n' "$(cat "$2/measure")" "$3" "${4:-0}" "$mesh_limited" \
        "${5:-$(($3 - ${4:-0}))}" >>"$tmp/res.$1"
}

# run_check <key> <whois|rdap|https> [candidates [mesh options [check options]]]: namewick
# check over the mesh candidates.
run_check() {
    local key=$1 method=$2 cand=${3:-$tmp/mesh.cand} tls_options=() mesh_options check_options
    read -ra mesh_options <<<"${4:-}"
    read -ra check_options <<<"${5:-}"
    local count; count=$(lines_of "$cand")
    mesh_start "mesh.$key" "--${method/https/rdap}" "${mesh_options[@]}"
    if [ "$method" = https ]; then
        https_start "mesh.$key"
        tls_options=(--cacert "$tls/ca.pem")
    fi
    fresh_dir "$key"
    local rc=0 unknown
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache XDG_DATA_HOME=$dir/data \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "$namewick" check \
        --registries "$tmp/mesh.$key.json" --bootstrap "$tmp/bootstrap.json" --method "${method/https/rdap}" \
        "${tls_options[@]}" "${check_options[@]}" --list "$cand" --format csv --no-progress \
        >"$dir/out.csv" 2>"$dir/stderr") || rc=$?
    [ "$method" != https ] || https_stop
    mesh_stop "mesh.$key"
    if (( rc != 0 && rc != 3 )) || ! unknown=$(check_verdicts "$dir/out.csv" "$count"); then
        fail "$key: exit status $rc, or verdicts not as the registries gave them (see $dir)"; return
    fi
    record_mesh "$key" "$dir" "$count" "$unknown"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# run_dns_check <key> <dns|nodns>: namewick check over the DNS rows' candidates, the mesh's
# TLDs also served by the NSD; with DNS every delegated name must come via dns and every
# other one from its registry.
run_dns_check() {
    local key=$1 mode=$2 options=(--dns-rate 1000000)
    [ "$mode" = dns ] || options=(--no-dns)
    mesh_start "mesh.$key" --whois
    sed "s|\"whois\": \"\([^\"]*\)\"}|\"whois\": \"\1\", \"dns\": [\"127.0.0.1:$nsd_port\"]}|g" \
        "$tmp/mesh.$key.json" >"$tmp/mesh.$key.dns.json"
    fresh_dir "$key"
    local rc=0 unknown wrong
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "$namewick" check \
        "${options[@]}" --registries "$tmp/mesh.$key.dns.json" --bootstrap "$tmp/bootstrap.json" \
        --method whois --list "$tmp/dns.cand" --format csv --no-progress >"$dir/out.csv" \
        2>"$dir/stderr") || rc=$?
    mesh_stop "mesh.$key"
    # via is counted from the end, as the header places it: a reason may hold commas.
    wrong=$(awk -F, -v dns="$([ "$mode" = dns ] && echo 1 || echo 0)" 'NR == FNR {d[$1] = 1; next}
        FNR == 1 {for (i = 1; i <= NF; i++) if ($i == "via") after = NF - i; next}
        {via = $(NF - after); if (($1 in d && dns) != (via == "dns")) bad++} END {print bad + 0}' \
        "$tmp/dns.delegated" "$dir/out.csv")
    if (( rc != 0 && rc != 3 )) || ! unknown=$(check_verdicts "$dir/out.csv" "$dns_count") ||
        (( wrong != 0 )); then
        fail "$key: exit status $rc, $wrong via the wrong way, or verdicts not as the registries gave them (see $dir)"; return
    fi
    record_mesh "$key" "$dir" "$dns_count" "$unknown"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# run_dns_cpu <key> <dns_floor|dns_stage> <list>: the same NS queries to the NSD, by a bare
# c-ares client or by the DNS stage alone.
run_dns_cpu() {
    local key=$1 program=$2 list=$3 address=(127.0.0.1 "$nsd_port")
    [ "$program" = dns_floor ] || address=("127.0.0.1:$nsd_port")
    fresh_dir "$key"
    local rc=0 count delegated=0
    count=$(lines_of "$list")
    [ "$count" = 0 ] || delegated=$(lines_of "$tmp/dns.delegated")
    local expected="$count answers, $delegated delegated"
    local exe=$bin/$program
    [ "$program" != dns_stage ] || exe=$stage_bin/$program
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "$exe" \
        "${address[@]}" "$list" >"$dir/stdout" 2>"$dir/stderr") || rc=$?
    if (( rc != 0 )) || [ "$(cat "$dir/stdout")" != "$expected" ]; then
        fail "$key: exit status $rc, \"$(cat "$dir/stdout")\" where \"$expected\" was due (see $dir)"; return
    fi
    record "$key" "$dir"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}
: >"$tmp/dns.empty"

# The window's own method on the same candidates: one registry (the first of the mesh, whose
# not-found text is the marker), one query at a time.
run_mesh_batch() {
    mesh_start mesh.batch --whois
    fresh_dir mesh.batch
    local rc=0 free=$((mesh_small / 2))
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters]\r\n'
        printf '"URLWhoIs2"="127.0.0.1:%s"\r\n"TimeOut"="6"\r\n"ServerType"="2"\r\n' \
            "$(mesh_port mesh.batch "${mesh_tlds[0]}")"
        printf '"TextNoMatch"="Domain not found"\r\n"MulPreSuf"="N"\r\n"DomainNameSuffix"=""\r\n'
    } >"$dir/config/namewick/user.reg"
    sed 's/$/\r/' "$tmp/mesh.small" >"$dir/list.txt"
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime QT_QPA_PLATFORM=offscreen \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "$namewick" --batch \
        >"$dir/stdout" 2>"$dir/stderr") || rc=$?
    mesh_stop mesh.batch
    local expect="$mesh_small names checked. $free available, 0 on-hold and $((mesh_small - free)) reserved."
    if (( rc != 0 )) || [ "$(tail -1 "$dir/stdout" | tr -d '\r')" != "$expect" ]; then
        fail "mesh.batch: exit status $rc, summary \"$(tail -1 "$dir/stdout")\" (see $dir)"; return
    fi
    record_mesh mesh.batch "$dir" "$mesh_small"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# run_mesh_peer <key> <loop|xargs|asyncio|node>: each name of the grouped input to its TLD's
# registry: Debian's whois in a shell loop or through xargs -P 16, the asyncio client or
# the Node client (2 per registry). Every query must have reached a registry; only the
# registries' answers count as correct, their limit texts do not.
run_mesh_peer() {
    local key=$1 kind=$2 cand=$tmp/mesh.grouped rc=0
    [ "$kind" != loop ] || cand=$tmp/mesh.small
    mesh_start "mesh.$key" --whois
    fresh_dir "$key"
    local t
    for t in "${mesh_tlds[@]}"; do
        awk -v t="$t" -v p="$(mesh_port "mesh.$key" "$t")" -F. '$NF == t {print p, $0}' "$cand"
    done >"$dir/queries"
    case $kind in
    xargs)
        "$bin/bench_measure" "$dir/measure" bash -c \
            'xargs -P 16 -n 2 sh -c '\''whois -h 127.0.0.1 -p "$0" "$1"'\'' <"$1"' \
            peer "$dir/queries" >"$dir/stdout" 2>"$dir/stderr" || rc=$? ;;
    loop)
        "$bin/bench_measure" "$dir/measure" bash -c \
            'while read -r p c; do whois -h 127.0.0.1 -p "$p" "$c" || exit 1; done <"$1"' \
            peer "$dir/queries" >"$dir/stdout" 2>"$dir/stderr" || rc=$? ;;
    asyncio)
        "$bin/bench_measure" "$dir/measure" python3 "$top/bench/asyncio_peer.py" "$dir/queries" \
            >"$dir/stdout" 2>"$dir/stderr" || rc=$? ;;
    node)
        NAMEWICK_WHOIS_JS=$node_whois "$bin/bench_measure" "$dir/measure" node \
            "$top/bench/whois_peer.mjs" "$dir/queries" >"$dir/stdout" 2>"$dir/stderr" || rc=$? ;;
    esac
    mesh_stop "mesh.$key"
    local count; count=$(lines_of "$cand")
    if (( rc != 0 || mesh_answered + mesh_limited != count )); then
        fail "$key: exit status $rc, $mesh_answered answered + $mesh_limited limited of $count (see $dir)"
        return
    fi
    record_mesh "$key" "$dir" "$count" - "$mesh_answered"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# Streaming: check over many candidates against registries that answer at once and never
# limit; the results are counted as they stream out, never stored.
run_stream() { # [key]
    local key=${1:-stream}
    mesh_start mesh.stream --whois --delay-ms 0 --at-once 0
    fresh_dir "$key"
    local rc=0 counts
    counts=$( (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" "$namewick" check --no-dns \
        --registries "$tmp/mesh.stream.json" --bootstrap "$tmp/bootstrap.json" --method whois \
        --list "$tmp/stream.cand" --format csv --no-progress 2>"$dir/stderr"; echo "rc $?" >"$dir/rc") |
        awk -F, 'NR > 1 {n++; if ($3 == "unknown") u++; else if (($1 ~ /^free/) != ($3 == "available")) bad++}
                 END {printf "%d %d %d\n", n, u, bad}')
    mesh_stop mesh.stream
    read -r rc < <(awk '{print $2}' "$dir/rc")
    local n u bad; read -r n u bad <<<"$counts"
    if (( (rc != 0 && rc != 3) || n != stream_count || bad != 0 )); then
        fail "$key: exit status $rc, $n results, $bad wrong (see $dir)"; return
    fi
    record_mesh "$key" "$dir" "$n" "$u"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# run_auto_window <key> <names>: the window's automatic run, unshown, of names x the 8 TLDs
# against instant RDAP registries, with the tick probe; it records into a store of its own
# run folder, and asks no DNS (the mesh's TLDs have no name servers).
run_auto_window() {
    local key=$1 auto_names=$2
    mesh_start mesh.auto --rdap --delay-ms 0 --at-once 0
    fresh_dir "$key"
    mkdir -p "$dir/cache/namewick"
    cp "$tmp/bootstrap.json" "$dir/cache/namewick/dns.json" # newer than the bundled one
    cp "$tmp/mesh.auto.json" "$dir/config/namewick/registries.json"
    local sfx; sfx=$(printf '.%s,' "${mesh_tlds[@]}")
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quarn\\Namewick\\Parameters]\r\n'
        printf '"AutoLookup"="1"\r\n"AutoLookupDns"="0"\r\n"MulPreSuf"="S"\r\n"DomainNameSuffix"="%s"\r\n' "${sfx%,}"
    } >"$dir/config/namewick/user.reg"
    awk -v n="$auto_names" 'BEGIN {for (i = 0; i < n; i++) printf "%s%05d\r\n", (i % 2 ? "free" : "used"), i}' \
        >"$dir/list.txt"
    local rc=0 count=$((auto_names * ${#mesh_tlds[@]})) half
    half=$((count / 2))
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache XDG_RUNTIME_DIR=$dir/runtime \
        XDG_DATA_HOME=$dir/data \
        QT_QPA_PLATFORM=offscreen "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" \
        "$bin/window_batch" --probe "$dir/probe" >"$dir/stdout" 2>"$dir/stderr") || rc=$?
    mesh_stop mesh.auto
    local expect="$count names checked. $half available, 0 on-hold and $half reserved."
    if (( rc != 0 )) || [ "$(tail -1 "$dir/stdout" | tr -d '\r')" != "$expect" ] ||
        [ "$(lines_of "$dir/notfound.txt")" != "$half" ] || [ "$(lines_of "$dir/found.txt")" != "$half" ]; then
        fail "$key: exit status $rc, summary \"$(tail -1 "$dir/stdout")\" (see $dir)"; return
    fi
    [ -s "$dir/data/namewick/results.sqlite" ] || { fail "$key: nothing recorded (see $dir)"; return; }
    printf '%s %s\n' "$(cat "$dir/measure")" "$(cat "$dir/probe")" >>"$tmp/res.$key"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# ---- many shards, one budget -----------------------------------------------------------

# A PostgreSQL of the benchmark's own on a loopback port, for the shard rows (as root it runs
# as nobody, as the tests' does).
pg_url=""
pg_start() {
    local pg_bin pg_dir=$tmp/pg as=() port
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
    mkdir -p "$pg_dir"
    if [ "$(id -u)" = 0 ]; then
        # nobody reaches its folder by name only: the rest of $tmp stays closed to it.
        chmod o+x "$tmp"
        chown 65534:65534 "$pg_dir"
        as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    "${as[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U namewick --auth=trust -E UTF8 --no-sync \
        >"$pg_dir/initdb.log" 2>&1 || { echo "bench: initdb failed (see $pg_dir)" >&2; exit 1; }
    port=$((20000 + RANDOM % 40000))
    "${as[@]}" "$pg_bin/postgres" -D "$pg_dir/data" -p "$port" -k "$pg_dir" -c listen_addresses=127.0.0.1 \
        -c fsync=off -c max_connections=200 >"$pg_dir/postgres.log" 2>&1 &
    responders+=($!)
    local i
    for i in $(seq 200); do
        grep -q 'ready to accept connections' "$pg_dir/postgres.log" && { pg_url=postgresql://namewick@127.0.0.1:$port/postgres; return; }
        sleep 0.05
    done
    echo "bench: PostgreSQL did not start (see $pg_dir)" >&2
    exit 1
}
! want shards || pg_start

# run_shards <key> <shared: 1|0>: four shards of the mesh candidates at once, with
# --share-budget or each with its own budget; the figures are those of the four together.
run_shards() {
    local key=$1 shared=$2 count rc=0 unknown options=()
    (( shared )) && options=(--store "$pg_url" --share-budget)
    count=$(lines_of "$tmp/mesh.cand")
    mesh_start "mesh.$key" --whois
    fresh_dir "$key"
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache XDG_DATA_HOME=$dir/data \
        "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" bash -c '
            for k in 1 2 3 4; do
                "$1" check --registries "$2" --bootstrap "$3" --method whois --list "$4" \
                    --shard "$k/4" --format csv --no-progress "${@:5}" >"out.$k.csv" 2>"stderr.$k" &
            done
            status=0
            for k in 1 2 3 4; do wait -n || { rc=$?; (( rc == 3 )) || status=$rc; }; done
            exit $status' shards "$namewick" "$tmp/mesh.$key.json" "$tmp/bootstrap.json" \
        "$tmp/mesh.cand" "${options[@]}") || rc=$?
    mesh_stop "mesh.$key"
    { head -1 "$dir/out.1.csv"; for k in 1 2 3 4; do tail -n +2 "$dir/out.$k.csv"; done; } >"$dir/out.csv"
    if (( rc != 0 )) || ! unknown=$(check_verdicts "$dir/out.csv" "$count"); then
        fail "$key: exit status $rc, or verdicts not as the registries gave them (see $dir)"; return
    fi
    record_mesh "$key" "$dir" "$count" "$unknown"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# run_grants: four processes each asking the shared budget for one start at a time at one
# server and ending it at once, for 3 s; the grants of all four a second.
run_grants() {
    fresh_dir grants
    local k pids=()
    for k in 1 2 3 4; do
        "$bin/budget_grants" "$pg_url" 3 1 1 >"$dir/grants.$k" 2>"$dir/err.$k" &
        pids+=($!)
    done
    wait "${pids[@]}" # not the responders
    if ! awk '{g += $1; if ($2 > s) s = $2; n++} END {if (n != 4 || s == 0) exit 1; printf "%.0f\n", g / s}' \
        "$dir"/grants.? >>"$tmp/res.grants"; then
        fail "grants: $(cat "$dir"/err.?)"; return
    fi
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# ---- the shown window ------------------------------------------------------------------

shown_names=20000
for ((i = 1; i <= shown_names; i++)); do
    if (( i % 2 )); then printf 'free%05d.com\r\n' "$i"; else printf 'used%05d.com\r\n' "$i"; fi
done >"$tmp/shown.names"
# A display of its own: Xvfb picks a free number and says which.
display=""
if want shown; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/xvfb.display" 2>"$tmp/xvfb.err" &
    xvfb_pid=$!
    for i in $(seq 100); do [ -s "$tmp/xvfb.display" ] && break; sleep 0.05; done
    [ -s "$tmp/xvfb.display" ] || { echo "bench: Xvfb did not start (see $tmp/xvfb.err)" >&2; exit 1; }
    display=:$(head -1 "$tmp/xvfb.display")
fi

# run_shown <key> <batch|shown>: the window's own run over the 20,000 names, headless
# (--batch) or in the window shown on the X server.
run_shown() {
    local key=$1 kind=$2 rc=0 free=$((shown_names / 2))
    fresh_dir "$key"
    write_settings "$dir" "$port_answer" 0 6
    cp "$tmp/shown.names" "$dir/list.txt"
    local cmd=("$namewick" --batch) platform=offscreen
    [ "$kind" = shown ] && cmd=("$bin/window_batch" --shown) platform=xcb
    (cd "$dir" && XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime DISPLAY=$display \
        QT_QPA_PLATFORM=$platform "$bin/bench_measure" "$dir/measure" timeout -k 5 "$run_timeout" \
        "${cmd[@]}" >"$dir/stdout" 2>"$dir/stderr") || rc=$?
    local expect="$shown_names names checked. $free available, 0 on-hold and $free reserved."
    if (( rc != 0 )) || [ "$(tail -1 "$dir/stdout" | tr -d '\r')" != "$expect" ] ||
        [ "$(lines_of "$dir/notfound.txt")" != "$free" ]; then
        fail "$key: exit status $rc, summary \"$(tail -1 "$dir/stdout")\" (see $dir)"; return
    fi
    record "$key" "$dir"
    [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# Start-up: one-shot commands, each run on its own against the instant responder; the
# check's registry file sends the TLD there, and the bundled bootstrap and IANA table are
# loaded as a user's run loads them (the TLD is in neither: no RDAP, no IANA referral).
# start_one <key> <expected text on stdout> <command...>
start_one() {
    local key=$1 expect=$2 rc=0; shift 2
    (cd "$start_dir" && XDG_CONFIG_HOME=$start_dir/config XDG_CACHE_HOME=$start_dir/cache \
        "$bin/bench_measure" "$start_dir/measure" "$@" >"$start_dir/stdout" 2>"$start_dir/stderr") || rc=$?
    if (( rc != 0 )) || ! grep -q -- "$expect" "$start_dir/stdout"; then
        fail "start $key: exit status $rc, no \"$expect\" in its output (see $start_dir)"; return
    fi
    cat "$start_dir/measure" >>"$tmp/res.start.$key"
}
run_start() {
    fresh_dir start
    start_dir=$dir
    printf '{"nwb01": {"whois": "127.0.0.1:%s", "notFound": ["No match for"]}}\n' "$port_instant" \
        >"$start_dir/registries.json"
    local name=free0001.nwb01 r
    local check=(check --no-dns --no-progress --registries "$start_dir/registries.json" "$name")
    echo "bench: $start_runs runs of the start-up rows" >&2
    for ((r = 1; r <= start_runs; r++)); do
        start_one whois.one "No match for" whois -h 127.0.0.1 -p "$port_instant" "$name"
        start_one cli.one "$name.*available" "$namewick_cli" "${check[@]}"
        start_one app.one "$name.*available" "$namewick" "${check[@]}"
        start_one floor "started" "$bin/start_floor"
        start_one whois.help "Usage: whois" whois --help
        start_one cli.help "Usage: namewick check" "$namewick_cli" check --help
        start_one app.help "Usage: namewick check" "$namewick" check --help
    done
    # What the window's program maps for a subcommand, from the dynamic loader's own account.
    start_widgets=$( (cd "$start_dir" && LD_DEBUG=files "$namewick" check --help 2>&1 >/dev/null) |
        grep -c 'file=.*\(libQt6Widgets\|libqxcb\|libQt6XcbQpa\)' || true)
}

# Every repetition runs every row once, so drift of the machine spreads over all rows.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
! want start || run_start
echo "bench: $runs runs of the rows:${rows}; this takes a few minutes" >&2
for ((r = 1; r <= runs; r++)); do
    echo "bench: run $r of $runs" >&2
    if want floor; then
        run_floor floor.0 0
        run_floor floor.$main_fields "$main_fields"
        if want batch; then
            run_floor ifloor.0 0 "$port_instant"
            run_floor ifloor.$main_fields "$main_fields" "$port_instant"
        fi
    fi
    if want floor; then
        run_peer peer.0 0
        run_peer peer.$peer_fields "$peer_fields"
    fi
    if want batch || want scale; then run_app batch.0 batch 0; fi
    if want batch; then
        run_app batch.$main_fields batch "$main_fields"
        run_app ibatch.0 batch 0 "$port_instant"
        run_app ibatch.$main_fields batch "$main_fields" "$port_instant"
    fi
    if want scale; then
        for f in "${scale_fields[@]}"; do
            [ "$f" = "$main_fields" ] && want batch && continue # measured above
            run_app "batch.$f" batch "$f"
        done
    fi
    if want window; then
        run_app window.0 window 0
        run_app window.$main_fields window "$main_fields"
    fi
    ! want idle || run_idle
    if want shown; then
        run_shown shown.batch batch
        run_shown shown.window shown
    fi
    if want mesh; then
        run_check mesh.check whois
        run_check mesh.store whois "$tmp/mesh.cand" "" "--store"
        run_mesh_batch
        run_mesh_peer mesh.loop loop
    fi
    if want grouped; then run_check mesh.grouped whois "$tmp/mesh.grouped"; fi
    if want peers; then
        run_mesh_peer mesh.xargs xargs
        run_mesh_peer mesh.asyncio asyncio
        run_mesh_peer mesh.node node
    fi
    if want perserver; then run_check mesh.perserver whois "$tmp/mesh.perserver" "" "--per-server 4"; fi
    if want wide; then
        run_check wide.50 whois "$tmp/wide.50.cand" "--tlds $wide_tld_list --delay-ms 50"
        run_check wide.200 whois "$tmp/wide.200.cand" "--tlds $wide_tld_list --delay-ms 200"
    fi
    if want rdap; then
        run_check rdap.check rdap
        run_check rdaps.check https
    fi
    if want auto; then
        run_auto_window auto.10k 1250
        run_auto_window auto.40k 5000
    fi
    if want dns; then
        run_dns_check dns.check dns
        (( r > 1 )) || run_dns_check dns.nodns nodns
        run_dns_cpu dns.floor dns_floor "$tmp/dns.cand"
        run_dns_cpu dns.floor.0 dns_floor "$tmp/dns.empty"
        run_dns_cpu dns.stage dns_stage "$tmp/dns.cand"
        run_dns_cpu dns.stage.0 dns_stage "$tmp/dns.empty"
    fi
    if want stream && (( r <= stream_runs )); then run_stream; fi
    if want shards; then
        run_shards shards.shared 1
        run_shards shards.own 0
        run_grants
    fi
    if [ -n "$before" ]; then
        # The earlier tree's rows, in the same repetition as this tree's.
        saved_namewick=$namewick
        namewick=$before/src/app/namewick stage_bin=$before/bench
        if want mesh; then
            run_check mesh.check.before whois
            run_check mesh.store.before whois "$tmp/mesh.cand" "" "--store"
        fi
        if want dns; then
            run_dns_cpu dns.stage.before dns_stage "$tmp/dns.cand"
            run_dns_cpu dns.stage.0.before dns_stage "$tmp/dns.empty"
        fi
        if want stream && (( r <= stream_runs )); then run_stream stream.before; fi
        namewick=$saved_namewick stage_bin=$bin
    fi
done
# The store at a million rows, once: filling it takes a while and the figure hardly moves.
if want store; then
    store_rows=1000000
    "$bin/store_history" "$tmp/history.sqlite" "$store_rows" >"$tmp/res.history" 2>"$tmp/history.err" ||
        fail "store_history: $(cat "$tmp/history.err")"
    rm -f "$tmp/history.sqlite" "$tmp/history.sqlite-wal" "$tmp/history.sqlite-shm"
fi

# ---- the table ----------------------------------------------------------------------

# median <key> <column>: the median of one column of a key's results.
median() {
    [ -s "$tmp/res.$1" ] || { echo nan; return; }
    awk -v c="$2" '{print $c}' "$tmp/res.$1" | sort -g |
        awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
median_cpu() { # user + sys of each run
    [ -s "$tmp/res.$1" ] || { echo nan; return; }
    awk '{print $2 + $3}' "$tmp/res.$1" | sort -g |
        awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
# spread: "median min max" of the numbers on stdin (one a line), "nan nan nan" for none.
spread() {
    sort -g | awk '{a[NR] = $1}
        END {if (!NR) {print "nan nan nan"; exit}
             m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
             printf "%.3f %.3f %.3f\n", m, a[1], a[NR]}'
}
# range <min> <max>: "min-max" with two decimals, "-" for none.
range() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "nan") print "-"; else printf "%.2f-%.2f\n", a, b}'; }

# per_run <prefix> <fields>: per run, wall and CPU µs per candidate with the empty-list
# run of the same repetition taken off.
per_run() {
    [ -s "$tmp/res.$1.$2" ] && [ -s "$tmp/res.$1.0" ] || return 0
    paste -d' ' "$tmp/res.$1.$2" "$tmp/res.$1.0" |
        awk -v n="$3" 'NF == 8 {print ($1 - $5) / n, ($2 + $3 - $6 - $7) / n}'
}

# figures <prefix> <fields> [floor prefix]: sets fig_n, fig_start_ms, fig_wall, fig_cpu (µs
# per candidate, the empty-list run's start-up and close taken off), fig_rss (MiB) and
# fig_range (min-max over the runs of wall / the floor's wall in the same repetition).
figures() {
    local n=$((names * $2)) fl=${3:-floor}
    fig_n=$n
    read -r fig_start_ms fig_wall fig_cpu fig_rss < <(awk -v w="$(median "$1.$2" 1)" \
        -v w0="$(median "$1.0" 1)" -v c="$(median_cpu "$1.$2")" -v c0="$(median_cpu "$1.0")" \
        -v m="$(median "$1.$2" 4)" -v n="$n" \
        'BEGIN {if (w == "nan" || w0 == "nan") {print "nan nan nan nan"; exit}
                printf "%.1f %.1f %.1f %.1f\n", w0 / 1000, (w - w0) / n, (c - c0) / n, m / 1024}')
    local spread_line
    spread_line=$(paste -d' ' <(per_run "$1" "$2" "$n") <(per_run "$fl" "$main_fields" "$((names * main_fields))") |
        awk 'NF == 4 && $3 > 0 {print $1 / $3}' | spread)
    fig_ratio_med=$(cut -d' ' -f1 <<<"$spread_line")
    fig_range=$(range $(cut -d' ' -f2,3 <<<"$spread_line"))
}

cpu_model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo
echo "Namewick benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) x ${cpu_model:-unknown CPU}"
echo "medians of $runs runs (min-max: the spread of a ratio over the runs, each run against the"
echo "floor or limit of its own repetition); per candidate = (run - run with an empty list) / candidates"
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo
fmt='%-36s %10s %9s %12s %11s %9s %8s %8s %11s\n'
if [ -s "$tmp/res.floor.0" ]; then
    # shellcheck disable=SC2059
    printf "$fmt" "row" "candidates" "start ms" "wall us/cand" "CPU us/cand" "peak MiB" "wall/fl" "CPU/fl" "wall/fl m-M"
fi
figures floor "$main_fields"; floor_wall=$fig_wall; floor_cpu=$fig_cpu
figures ifloor "$main_fields"; ifloor_wall=$fig_wall; ifloor_cpu=$fig_cpu
row() { # <label> [floor wall, floor CPU]
    local ratios fw=${2:-$floor_wall} fc=${3:-$floor_cpu}
    [ "$fig_wall" != nan ] || return 0
    ratios=$(awk -v w="$fig_wall" -v c="$fig_cpu" -v fw="$fw" -v fc="$fc" \
        'BEGIN {if (w == "nan" || fw == "nan") print "- -"; else printf "%.2f %.2f\n", w / fw, c / fc}')
    # shellcheck disable=SC2059,SC2086
    printf "$fmt" "$1" "$fig_n" "$fig_start_ms" "$fig_wall" "$fig_cpu" "$fig_rss" $ratios "$fig_range"
}
figures floor "$main_fields"; row "floor: bare blocking client"
figures peer "$peer_fields"; row "peer: whois(1) in a shell loop"
batch_ratio=nan window_ratio=nan ibatch_ratio=nan batch_range=- ibatch_range=-
figures batch "$main_fields"; row "namewick --batch"
batch_ratio=$fig_ratio_med batch_range=$fig_range
figures window "$main_fields"; row "window batch run (unshown)"; window_ratio=$fig_ratio_med
figures ifloor "$main_fields" ifloor; row "floor, mesh responder (instant)" "$ifloor_wall" "$ifloor_cpu"
figures ibatch "$main_fields" ifloor; row "--batch, mesh responder (instant)" "$ifloor_wall" "$ifloor_cpu"
ibatch_ratio=$fig_ratio_med ibatch_range=$fig_range
if want scale; then
    for f in "${scale_fields[@]}"; do
        figures batch "$f"; row "scale: --batch, $names names x $f sfx"
        eval "scale_wall_$f=\$fig_wall scale_rss_$f=\$fig_rss"
    done
fi
if [ -s "$tmp/res.idle" ]; then
    idle_cpu=$(median idle 1); idle_span=$(median idle 2)
    printf '%-36s %10s   CPU %.4f s in a %.2f s silent wait (TimeOut 6)\n' "idle wait: --batch, 1 name" 1 \
        "$idle_cpu" "$idle_span"
fi
# The shown window against --batch on the same names: whole runs, as a user times them.
shown_ratio=nan
if [ -s "$tmp/res.shown.batch" ] && [ -s "$tmp/res.shown.window" ]; then
    shown_batch_s=$(awk -v w="$(median shown.batch 1)" 'BEGIN {printf "%.2f", w / 1e6}')
    shown_window_s=$(awk -v w="$(median shown.window 1)" 'BEGIN {printf "%.2f", w / 1e6}')
    shown_ratio=$(awk -v a="$shown_window_s" -v b="$shown_batch_s" 'BEGIN {printf "%.2f", a / b}')
    printf '%-36s %10s   %s s shown (Xvfb) against %s s for --batch: %s x\n' "shown window: batch run" \
        "$shown_names" "$shown_window_s" "$shown_batch_s" "$shown_ratio"
fi

# Start-up: min, median and max of wall time and peak memory over the runs, and the
# medians against whois(1)'s for the same task.
start_stat() { # <key> <column> <divisor>: "min median max" of one column
    [ -s "$tmp/res.start.$1" ] || { echo "nan nan nan"; return; }
    awk -v c="$2" -v d="$3" '{print $c / d}' "$tmp/res.start.$1" | spread
}
start_cli_wall=nan start_cli_rss=nan start_cli_help=nan start_app_help=nan
if [ -s "$tmp/res.start.whois.one" ]; then
    echo
    sfmt='%-36s %8s %24s %24s %8s %8s\n'
    # shellcheck disable=SC2059
    printf "$sfmt" "start-up ($start_runs runs each)" "" "wall ms min/med/max" "peak MiB min/med/max" \
        "wall x" "mem x"
    start_row() { # <key> <label> <whois key>; sets sr_wall, sr_rss (x whois(1)'s medians)
        local w r bw br
        read -r w w_min w_max < <(start_stat "$1" 1 1000)
        read -r r r_min r_max < <(start_stat "$1" 4 1024)
        read -r bw _ _ < <(start_stat "$3" 1 1000)
        read -r br _ _ < <(start_stat "$3" 4 1024)
        sr_wall=$(awk -v a="$w" -v b="$bw" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.2f", a / b}')
        sr_rss=$(awk -v a="$r" -v b="$br" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.2f", a / b}')
        # shellcheck disable=SC2059
        printf "$sfmt" "$2" "" "$(printf '%.2f / %.2f / %.2f' "$w_min" "$w" "$w_max")" \
            "$(printf '%.1f / %.1f / %.1f' "$r_min" "$r" "$r_max")" "$sr_wall" "$sr_rss"
    }
    start_row whois.one "whois(1), one name" whois.one
    start_row cli.one "namewick-cli check, one name" whois.one
    start_cli_wall=$sr_wall start_cli_rss=$sr_rss
    start_row app.one "namewick check, one name" whois.one
    start_row floor "floor: Qt app, nothing done" whois.one
    start_floor_wall=$sr_wall start_floor_rss=$sr_rss
    start_row whois.help "whois(1) --help" whois.help
    start_row cli.help "namewick-cli check --help" whois.help
    start_cli_help=$sr_wall
    start_row app.help "namewick check --help" whois.help
    start_app_help=$sr_wall
    read -r fh _ _ < <(start_stat floor 1 1000)
    read -r wh _ _ < <(start_stat whois.help 1 1000)
    start_floor_help=$(awk -v a="$fh" -v b="$wh" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.2f", a / b}')
    echo "  the floor (namewick-cli's libraries loaded, its application object made) is $start_floor_wall x whois(1)'s"
    echo "  one-name wall, $start_floor_rss x its memory, $start_floor_help x the wall of whois --help"
    echo "  namewick check --help maps $start_widgets of libQt6Widgets, libQt6XcbQpa, the xcb plugin (LD_DEBUG=files)"
fi

# Rows of the automatic lookup: correct answers per second of the whole command (verdicts
# for check, the registries' answers, not their limit texts, for the peers), as x the
# row's limit (registries x 2 at once / delay), median and spread over the runs.
echo
mfmt='%-36s %10s %10s %8s %11s %8s %8s %9s\n'
if compgen -G "$tmp/res.mesh.*" >/dev/null || compgen -G "$tmp/res.wide.*" >/dev/null ||
    compgen -G "$tmp/res.rdap*" >/dev/null || compgen -G "$tmp/res.shards.*" >/dev/null; then
    # shellcheck disable=SC2059
    printf "$mfmt" "automatic lookup" "candidates" "answers/s" "x limit" "x lim m-M" "unknown" "limited" "peak MiB"
fi
mesh_row() { # <key> <label> <limit> <show unknown: 1|0>; sets mr_limit, mr_unknown
    mr_limit=nan mr_unknown=nan
    [ -s "$tmp/res.$1" ] || return 0
    local line rate
    line=$(awk -v lim="$3" '{print $8 / ($1 / 1e6) / lim}' "$tmp/res.$1" | spread)
    read -r mr_limit mr_min mr_max <<<"$line"
    rate=$(awk -v r="$mr_limit" -v lim="$3" 'BEGIN {printf "%.1f", r * lim}')
    mr_unknown=$(median "$1" 6)
    # shellcheck disable=SC2059
    printf "$mfmt" "$2" "$(median "$1" 5)" "$rate" "$(printf '%.3f' "$mr_limit")" \
        "$(range "$mr_min" "$mr_max")" "$( (( $4 )) && echo "$mr_unknown" || echo -)" \
        "$(median "$1" 7)" "$(awk -v m="$(median "$1" 4)" 'BEGIN {printf "%.1f", m / 1024}')"
}
mesh_row mesh.check "check, 8 registries, alternating" "$mesh_limit" 1
check_limit=$mr_limit check_unknown=$mr_unknown
check_rate=$(awk -v r="$mr_limit" -v l="$mesh_limit" 'BEGIN {print r * l}')
mesh_row mesh.store "check, 8 registries, --store (SQLite)" "$mesh_limit" 1
store_limit=$mr_limit
store_vs_check=$(awk -v a="$store_limit" -v b="$check_limit" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", a / b}')
# The store's cost: CPU (user + system, the writer thread's too) of each --store run against
# the run without in the same repetition.
store_cpu_ratio=nan
if [ -s "$tmp/res.mesh.store" ] && [ -s "$tmp/res.mesh.check" ]; then
    read -r store_cpu_ratio store_cpu_min store_cpu_max < <(paste -d' ' "$tmp/res.mesh.store" "$tmp/res.mesh.check" |
        awk '{n = NF / 2; c = $(n + 2) + $(n + 3); if (c > 0) print ($2 + $3) / c}' | spread)
    printf '  check --store against without: CPU %.3f x (%s), %.3f s against %.3f s\n' "$store_cpu_ratio" \
        "$(range "$store_cpu_min" "$store_cpu_max")" \
        "$(awk -v c="$(median_cpu mesh.store)" 'BEGIN {print c / 1e6}')" \
        "$(awk -v c="$(median_cpu mesh.check)" 'BEGIN {print c / 1e6}')"
fi
mesh_row mesh.grouped "check, 8 registries, grouped" "$mesh_limit" 1
grouped_limit=$mr_limit grouped_unknown=$mr_unknown
mesh_row mesh.perserver "check --per-server 4 (2 allowed)" "$mesh_limit" 1
perserver_limit=$mr_limit perserver_unknown=$mr_unknown
mesh_row wide.50 "check, 32 registries, 50 ms" "$wide_limit_50" 1
wide50_limit=$mr_limit wide50_unknown=$mr_unknown
mesh_row wide.200 "check, 32 registries, 200 ms" "$wide_limit_200" 1
wide200_limit=$mr_limit wide200_unknown=$mr_unknown
mesh_row mesh.batch "--batch, one registry" "$mesh_limit" 0
batch_rate=$(awk -v r="$mr_limit" -v l="$mesh_limit" 'BEGIN {print r * l}')
mesh_row mesh.loop "peer: whois(1) in a shell loop" "$mesh_limit" 0
mesh_row mesh.xargs "peer: whois(1), xargs -P 16, grouped" "$mesh_limit" 0
mesh_row mesh.asyncio "peer: asyncio, 2/registry, grouped" "$mesh_limit" 0
asyncio_limit=$mr_limit
mesh_row mesh.node "peer: Node whois, 2/registry, grouped" "$mesh_limit" 0
node_limit=$mr_limit
mesh_row rdap.check "check, RDAP mesh (HTTP)" "$mesh_limit" 1
rdap_limit=$mr_limit rdap_unknown=$mr_unknown
mesh_row rdaps.check "check, RDAP mesh (HTTPS, nginx)" "$mesh_limit" 1
rdaps_limit=$mr_limit rdaps_unknown=$mr_unknown
mesh_row shards.shared "check, 4 shards, --share-budget" "$mesh_limit" 1
shards_limit=$mr_limit shards_unknown=$mr_unknown shards_limited=nan
[ ! -s "$tmp/res.shards.shared" ] || shards_limited=$(median shards.shared 7)
mesh_row shards.own "the same, each shard its own budget" "$mesh_limit" 1
grants_rate=nan
if [ -s "$tmp/res.grants" ]; then
    read -r grants_rate grants_min grants_max < <(spread <"$tmp/res.grants")
    printf '%-36s %10s   %.0f grants/s (%.0f-%.0f), one start at a time in each of 4 processes\n' \
        "shared budget on one PostgreSQL" "-" "$grants_rate" "$grants_min" "$grants_max"
fi
check_vs_batch=$(awk -v a="$check_rate" -v b="$batch_rate" 'BEGIN {if (a == "nan" || b == "nan" || b == 0) print "nan"; else printf "%.1f", a / b}')
grouped_vs_asyncio=$(awk -v a="$grouped_limit" -v b="$asyncio_limit" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.2f", a / b}')
check_vs_node=$(awk -v a="$check_limit" -v b="$node_limit" 'BEGIN {if (a == "nan" || b == "nan") print "nan"; else printf "%.2f", a / b}')
[ "$grouped_vs_asyncio" = nan ] || echo "  grouped check against the asyncio client: $grouped_vs_asyncio x; alternating check against the Node client: $check_vs_node x"
# With DNS the limit is the mesh's over the share of names DNS cannot decide (10 %).
mesh_row dns.check "check, mesh + DNS, 90 % delegated" "$((mesh_limit * 10))" 1
dns_limit=$mr_limit dns_unknown=$mr_unknown
dns_rate=$(awk -v r="$mr_limit" -v l="$((mesh_limit * 10))" 'BEGIN {print r * l}')
mesh_row dns.nodns "the same, --no-dns (one run)" "$mesh_limit" 1
nodns_rate=$(awk -v r="$mr_limit" -v l="$mesh_limit" 'BEGIN {print r * l}')
dns_vs_nodns=$(awk -v a="$dns_rate" -v b="$nodns_rate" 'BEGIN {if (a == "nan" || b == "nan" || b == 0) print "nan"; else printf "%.1f", a / b}')
dns_goal=$((mesh_limit * 10 * 8 / 10))
dns_cpu_ratio=nan
if [ -s "$tmp/res.dns.stage" ] && [ -s "$tmp/res.dns.floor" ]; then
    dns_cpu_ratio=$(awk -v s="$(median_cpu dns.stage)" -v s0="$(median_cpu dns.stage.0)" \
        -v f="$(median_cpu dns.floor)" -v f0="$(median_cpu dns.floor.0)" \
        'BEGIN {printf "%.2f", (s - s0) / (f - f0)}')
    # Each run against the floor of its own repetition, for the spread.
    read -r _ dns_cpu_min dns_cpu_max < <(paste -d' ' "$tmp/res.dns.stage" "$tmp/res.dns.stage.0" \
        "$tmp/res.dns.floor" "$tmp/res.dns.floor.0" | awk 'NF == 16 && ($10 + $11 - $14 - $15) > 0 {
            print ($2 + $3 - $6 - $7) / ($10 + $11 - $14 - $15)}' | spread)
    dns_cpu_range=$(range "$dns_cpu_min" "$dns_cpu_max")
    printf '%-36s %10s   CPU %.3f s for the DNS stage alone, %.3f s for a bare c-ares client: %s x (%s)\n' \
        "DNS stage against bare c-ares" "$dns_count" \
        "$(awk -v s="$(median_cpu dns.stage)" -v s0="$(median_cpu dns.stage.0)" 'BEGIN {print (s - s0) / 1e6}')" \
        "$(awk -v f="$(median_cpu dns.floor)" -v f0="$(median_cpu dns.floor.0)" 'BEGIN {print (f - f0) / 1e6}')" \
        "$dns_cpu_ratio" "$dns_cpu_range"
fi

# Streaming: per candidate, against the floor's of the same repetition.
st_cpu_ratio=nan st_rss=nan
if [ -s "$tmp/res.stream" ]; then
    read -r st_n st_wall st_cpu st_rss < <(awk -v w="$(median stream 1)" -v c="$(median_cpu stream)" \
        -v n="$(median stream 5)" -v m="$(median stream 4)" 'BEGIN {if (w == "nan") {print "nan nan nan nan"; exit}
            printf "%d %.1f %.1f %.1f\n", n, w / n, c / n, m / 1024}')
    st_unknown=$(median stream 6)
    read -r st_cpu_ratio st_min st_max < <(awk 'NR == FNR {f[FNR] = $2; next}
        (FNR in f) && f[FNR] > 0 {print ($2 + $3) / $5 / f[FNR]}' \
        <(per_run floor "$main_fields" "$((names * main_fields))") "$tmp/res.stream" | spread)
    st_wall_ratio=$(awk -v a="$st_wall" -v b="$floor_wall" 'BEGIN {printf "%.2f", a / b}')
    printf '%-36s %10s   wall %s us, CPU %s us per candidate (%s x, %.2f x the floor, %s), peak %s MiB, %s unknown\n' \
        "streaming: check, instant mesh" "$st_n" "$st_wall" "$st_cpu" "$st_wall_ratio" "$st_cpu_ratio" \
        "$(range "$st_min" "$st_max")" "$st_rss" "$st_unknown"
fi

hs_max=nan
if [ -s "$tmp/res.history" ]; then
    read -r hs_rows hs_fill hs_median hs_max hs_bytes <"$tmp/res.history"
    printf '%-36s %10s   history() of one name: median %s ms, longest %s ms; %s MiB per 1,000,000 rows (filled in %s s)\n' \
        "store: SQLite at a million rows" "$hs_rows" "$hs_median" "$hs_max" \
        "$(awk -v b="$hs_bytes" 'BEGIN {printf "%.0f", b / 1048576}')" "$hs_fill"
fi
# The window's automatic run: responsiveness, and memory against 64 MiB + 1 KiB a candidate.
auto_gap=nan auto10_rss=nan auto40_rss=nan
auto_row() { # <key> <names>
    [ -s "$tmp/res.$1" ] || return 0
    local n=$(($2 * ${#mesh_tlds[@]})) rss line
    line=$(awk '{print $4 / 1024}' "$tmp/res.$1" | spread)
    read -r rss rss_min rss_max <<<"$line"
    printf '%-36s %10s   peak %.1f MiB (%s; goal %.0f), %.1f KiB a candidate; longest gap between 10 ms ticks %s ms (%s ticks), run %.2f s\n' \
        "window: automatic run (unshown)" "$n" "$rss" "$(range "$rss_min" "$rss_max")" \
        "$((64 + n / 1024))" "$(awk -v r="$rss" -v n="$n" 'BEGIN {print r * 1024 / n}')" \
        "$(median "$1" 5)" "$(median "$1" 6)" "$(awk -v w="$(median "$1" 1)" 'BEGIN {print w / 1e6}')"
    eval "auto_rss_$2=$rss_max"
}
auto_rss_1250=nan auto_rss_5000=nan
auto_row auto.10k 1250
auto_row auto.40k 5000
[ ! -s "$tmp/res.auto.10k" ] || auto_gap=$(median auto.10k 5)

scale_ratio=nan large_rss=nan
small=${scale_fields[0]} large=${scale_fields[${#scale_fields[@]} - 1]}
if [ -s "$tmp/res.batch.$large" ] && [ -s "$tmp/res.batch.$small" ]; then
    scale_ratio=$(eval "awk -v a=\$scale_wall_$large -v b=\$scale_wall_$small 'BEGIN {print a / b}'")
    large_rss=$(eval "echo \$scale_rss_$large")
fi
verdict() { # <value> <limit> <le|lt|ge>
    awk -v v="$1" -v lim="$2" -v op="$3" 'BEGIN {ok = op == "le" ? v <= lim : op == "ge" ? v >= lim : v < lim
                                                 print (v == v + 0 && ok) ? "met" : "MISSED"}'
}
# goal <format> <value> <limit> <op>: one line of the figures to reach, left out when the
# row did not run.
goal() {
    [ "$2" != nan ] && [ -n "$2" ] || return 0
    # shellcheck disable=SC2059
    printf "  $1    %s\n" "$2" "$(verdict "$2" "$3" "$4")"
}
echo
echo "figures to reach:"
goal 'one-name check, wall             %6.2f x whois(1) (at most 3)  ' "$start_cli_wall" 3 le
goal 'one-name check, peak memory      %6.2f x whois(1) (at most 4)  ' "$start_cli_rss" 4 le
goal 'check --help, wall               %6.2f x whois(1) (at most 2)  ' "$start_cli_help" 2 le
goal 'namewick check --help: Widgets   %6s files     (0)            ' "${start_widgets:-nan}" 0 le
goal '--batch wall per candidate       %6.2f x floor   (at most 1.5)  ' "$batch_ratio" 1.5 le
goal '--batch, mesh responder          %6.2f x floor   (under 2)      ' "$ibatch_ratio" 2 lt
goal 'window batch wall per candidate  %6.2f x floor   (at most 2)    ' "$window_ratio" 2 le
goal 'idle wait CPU                    %8.4f s      (under 0.05)   ' "${idle_cpu:-nan}" 0.05 lt
goal "per candidate, $((names * large)) vs $((names * small))     %6.2f x         (at most 1.2)  " "$scale_ratio" 1.2 le
goal "peak memory at $((names * large))           %6.1f MiB       (under 128)    " "$large_rss" 128 lt
goal 'shown window run                 %6.2f x --batch (at most 1.5)  ' "$shown_ratio" 1.5 le
goal 'check on the WHOIS mesh          %6.2f x limit   (at least 0.9) ' "$check_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$check_unknown" 0 le
goal 'check against --batch            %6.1f x         (at least 15)  ' "$check_vs_batch" 15 ge
goal 'check --store against without    %6.3f x         (at least 0.9) ' "$store_vs_check" 0.9 ge
goal 'check --store CPU against without %5.3f x         (at most 1.05) ' "$store_cpu_ratio" 1.05 le
goal 'history() in 1,000,000 rows      %6s ms        (under 10)     ' "$hs_max" 10 lt
goal 'check, grouped input             %6.2f x limit   (at least 0.9) ' "$grouped_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$grouped_unknown" 0 le
goal 'check --per-server 4             %6.2f x limit   (at least 0.8) ' "$perserver_limit" 0.8 ge
goal 'unknown verdicts there           %6s           (0)            ' "$perserver_unknown" 0 le
goal 'check, 32 registries, 50 ms      %6.2f x limit   (at least 0.9) ' "$wide50_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$wide50_unknown" 0 le
goal 'check, 32 registries, 200 ms     %6.2f x limit   (at least 0.9) ' "$wide200_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$wide200_unknown" 0 le
goal 'check on the RDAP mesh           %6.2f x limit   (at least 0.9) ' "$rdap_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$rdap_unknown" 0 le
goal 'check on the RDAP mesh, HTTPS    %6.2f x limit   (at least 0.9) ' "$rdaps_limit" 0.9 ge
goal 'unknown verdicts there           %6s           (0)            ' "$rdaps_unknown" 0 le
goal 'streaming CPU per candidate      %6.2f x floor   (at most 1.05) ' "$st_cpu_ratio" 1.05 le
goal 'streaming peak memory            %6.1f MiB       (under 64)     ' "$st_rss" 64 lt
goal 'window: longest tick gap         %6s ms        (at most 50)   ' "$auto_gap" 50 le
goal 'window run, 10,000: peak memory  %6.1f MiB       (at most 74)   ' "$auto_rss_1250" 74 le
goal 'window run, 40,000: peak memory  %6.1f MiB       (at most 103)  ' "$auto_rss_5000" 103 le
goal 'check, 4 shards, shared budget    %6.2f x limit   (at least 0.85)' "$shards_limit" 0.85 ge
goal 'limit replies there              %6s           (0)            ' "$shards_limited" 0 le
goal 'unknown verdicts there           %6s           (0)            ' "$shards_unknown" 0 le
goal 'shared budget grants             %6.0f /s        (at least 2000)' "$grants_rate" 2000 ge
goal 'check with DNS, 90 %% delegated  %6.0f /s        (at least 2560)' "$dns_rate" "$dns_goal" ge
goal 'unknown verdicts there           %6s           (0)            ' "$dns_unknown" 0 le
goal 'check with DNS against --no-dns  %6.1f x         (at least 8)   ' "$dns_vs_nodns" 8 ge
goal 'DNS stage CPU                    %6.2f x c-ares  (at most 1.15) ' "$dns_cpu_ratio" 1.15 le
# Before and after: each ratio per repetition (median, min-max), the earlier tree's runs made
# in the same repetitions as this tree's.
if [ -n "$before" ]; then
    ratio_text() { # <"median min max">
        local m lo hi
        read -r m lo hi <<<"$1"
        awk -v m="$m" 'BEGIN {printf "%.3f", m}'
        echo " ($(range "$lo" "$hi"))"
    }
    stream_ratio() { # <key>: CPU per candidate against the floor's
        [ -s "$tmp/res.$1" ] || { echo "nan nan nan"; return; }
        awk 'NR == FNR {f[FNR] = $2; next} (FNR in f) && f[FNR] > 0 {print ($2 + $3) / $5 / f[FNR]}' \
            <(per_run floor "$main_fields" "$((names * main_fields))") "$tmp/res.$1" | spread
    }
    store_ratio() { # <store key> <check key>
        if [ ! -s "$tmp/res.$1" ] || [ ! -s "$tmp/res.$2" ]; then echo "nan nan nan"; return; fi
        paste -d' ' "$tmp/res.$1" "$tmp/res.$2" |
            awk '{n = NF / 2; c = $(n + 2) + $(n + 3); if (c > 0) print ($2 + $3) / c}' | spread
    }
    dns_ratio() { # <stage key> <empty-list stage key>
        if [ ! -s "$tmp/res.$1" ] || [ ! -s "$tmp/res.$2" ]; then echo "nan nan nan"; return; fi
        paste -d' ' "$tmp/res.$1" "$tmp/res.$2" "$tmp/res.dns.floor" "$tmp/res.dns.floor.0" |
            awk 'NF == 16 && ($10 + $11 - $14 - $15) > 0 {
                print ($2 + $3 - $6 - $7) / ($10 + $11 - $14 - $15)}' | spread
    }
    echo
    echo "before ($before) and after (this tree), in the same repetitions:"
    printf '  %-44s %-22s %s\n' "row" "before" "after"
    printf '  %-44s %-22s %s\n' "streaming CPU per candidate against the floor" \
        "$(ratio_text "$(stream_ratio stream.before)")" "$(ratio_text "$(stream_ratio stream)")"
    printf '  %-44s %-22s %s\n' "check --store CPU against without" \
        "$(ratio_text "$(store_ratio mesh.store.before mesh.check.before)")" \
        "$(ratio_text "$(store_ratio mesh.store mesh.check)")"
    printf '  %-44s %-22s %s\n' "DNS stage CPU against bare c-ares" \
        "$(ratio_text "$(dns_ratio dns.stage.before dns.stage.0.before)")" \
        "$(ratio_text "$(dns_ratio dns.stage dns.stage.0)")"
fi
if [ -s "$tmp/failures" ]; then
    echo
    echo "runs that failed (not counted):"
    sed 's/^/  /' "$tmp/failures"
    exit 1
fi
