#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark, in one command:
#
#   bash bench/run.sh
#
# Builds what it needs (Release, in build-bench/), starts a loopback WHOIS responder on a
# free port, and prints one table, every figure measured in this run on this machine:
# the floor (a bare blocking client), the peer (whois(1) in a shell loop), namewick
# --batch, the window's own batch run, the CPU spent in an idle wait, and --batch at
# 1,000, 10,000 and 100,000 candidates. Each figure is the median of several runs, each
# run in a fresh temporary working directory and XDG_CONFIG_HOME. Every run's result is
# checked (summary line, result lists, answers) before it counts.
#
# Environment:
#   BENCH_RUNS=5          runs per row (the median is shown)
#   BENCH_NAMES=100       names in list.txt; the candidates are names x suffix fields
#   BENCH_TIMEOUT=900     seconds one run may take before it is counted as failed
#   NAMEWICK_BENCH_BUILD  build directory (default: build-bench/ at the top of the tree)
#   BENCH_KEEP=1          keep the temporary directory (its path is printed)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${NAMEWICK_BENCH_BUILD:-$top/build-bench}
runs=${BENCH_RUNS:-5}
names=${BENCH_NAMES:-100}
run_timeout=${BENCH_TIMEOUT:-900}
# Suffix fields per name: the scale rows, the main rows (floor, --batch, window) and the
# peer, which starts one process per candidate and so runs at the smallest size.
scale_fields=(10 100 1000)
main_fields=100
peer_fields=10

"$top/scripts/deps.sh"
echo "bench: building in $build" >&2
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAMEWICK_TESTS=OFF \
      -DNAMEWICK_BENCH=ON -DNAMEWICK_SANITIZE=OFF >"$build/bench-configure.log" 2>&1 ||
    { cat "$build/bench-configure.log" >&2; exit 1; }
cmake --build "$build" --target namewick window_batch registry_mesh floor_client \
      bench_measure >"$build/bench-build.log" 2>&1 || { tail -40 "$build/bench-build.log" >&2; exit 1; }
bin=$build/bench
namewick=$build/src/app/namewick

tmp=$(mktemp -d "${TMPDIR:-/tmp}/namewick-bench.XXXXXX")
responders=()
cleanup() {
    for p in "${responders[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${responders[@]}"; do wait "$p" 2>/dev/null || true; done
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

# run_app <key> <kind: batch|window> <fields; 0 = empty list>
run_app() {
    local key=$1 kind=$2 fields=$3 count expect rc=0
    fresh_dir "$key"
    write_settings "$dir" "$port_answer" "$fields" 6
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

run_floor() { # <key> <fields>
    local rc=0
    fresh_dir "$1"
    "$bin/bench_measure" "$dir/measure" "$bin/floor_client" "$port_answer" "$tmp/cand.$2" \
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

# Every repetition runs every row once, so drift of the machine spreads over all rows.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "bench: $runs runs of every row; this takes a few minutes" >&2
for ((r = 1; r <= runs; r++)); do
    echo "bench: run $r of $runs" >&2
    run_floor floor.0 0
    run_floor floor.$main_fields "$main_fields"
    run_peer peer.0 0
    run_peer peer.$peer_fields "$peer_fields"
    run_app batch.0 batch 0
    for f in "${scale_fields[@]}"; do run_app "batch.$f" batch "$f"; done
    [[ " ${scale_fields[*]} " == *" $main_fields "* ]] || run_app batch.$main_fields batch "$main_fields"
    run_app window.0 window 0
    run_app window.$main_fields window "$main_fields"
    run_idle
done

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

# figures <prefix> <fields>: sets fig_n, fig_start_ms, fig_wall, fig_cpu (µs per
# candidate, the empty-list run's start-up and close taken off) and fig_rss (MiB).
figures() {
    local n=$((names * $2))
    fig_n=$n
    read -r fig_start_ms fig_wall fig_cpu fig_rss < <(awk -v w="$(median "$1.$2" 1)" \
        -v w0="$(median "$1.0" 1)" -v c="$(median_cpu "$1.$2")" -v c0="$(median_cpu "$1.0")" \
        -v m="$(median "$1.$2" 4)" -v n="$n" \
        'BEGIN {if (w == "nan" || w0 == "nan") {print "nan nan nan nan"; exit}
                printf "%.1f %.1f %.1f %.1f\n", w0 / 1000, (w - w0) / n, (c - c0) / n, m / 1024}')
}

cpu_model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo
echo "Namewick benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) x ${cpu_model:-unknown CPU}"
echo "medians of $runs runs; per candidate = (run - run with an empty list) / candidates"
echo "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo
fmt='%-34s %10s %9s %12s %11s %9s %8s %8s\n'
# shellcheck disable=SC2059
printf "$fmt" "row" "candidates" "start ms" "wall us/cand" "CPU us/cand" "peak MiB" "wall/fl" "CPU/fl"
figures floor "$main_fields"; floor_wall=$fig_wall; floor_cpu=$fig_cpu
row() { # <label>
    local ratios
    ratios=$(awk -v w="$fig_wall" -v c="$fig_cpu" -v fw="$floor_wall" -v fc="$floor_cpu" \
        'BEGIN {if (w == "nan" || fw == "nan") print "- -"; else printf "%.2f %.2f\n", w / fw, c / fc}')
    # shellcheck disable=SC2059,SC2086
    printf "$fmt" "$1" "$fig_n" "$fig_start_ms" "$fig_wall" "$fig_cpu" "$fig_rss" $ratios
}
row "floor: bare blocking client"
figures peer "$peer_fields"; row "peer: whois(1) in a shell loop"
figures batch "$main_fields"; row "namewick --batch"; batch_ratio=$(awk -v w="$fig_wall" -v f="$floor_wall" 'BEGIN {print w / f}')
figures window "$main_fields"; row "window batch run (unshown)"; window_ratio=$(awk -v w="$fig_wall" -v f="$floor_wall" 'BEGIN {print w / f}')
for f in "${scale_fields[@]}"; do
    figures batch "$f"; row "scale: --batch, $names names x $f sfx"
    eval "scale_wall_$f=\$fig_wall scale_rss_$f=\$fig_rss"
done
idle_cpu=$(median idle 1); idle_span=$(median idle 2)
printf '%-34s %10s   CPU %.4f s in a %.2f s silent wait (TimeOut 6)\n' "idle wait: --batch, 1 name" 1 \
    "$idle_cpu" "$idle_span"

small=${scale_fields[0]} large=${scale_fields[${#scale_fields[@]} - 1]}
scale_ratio=$(eval "awk -v a=\$scale_wall_$large -v b=\$scale_wall_$small 'BEGIN {print a / b}'")
large_rss=$(eval "echo \$scale_rss_$large")
verdict() { awk -v v="$1" -v lim="$2" -v op="$3" 'BEGIN {ok = (op == "le") ? v <= lim : v < lim; print (v == v + 0 && ok) ? "met" : "MISSED"}'; }
echo
echo "figures to reach:"
printf '  --batch wall per candidate       %6.2f x floor   (at most 1.5)    %s\n' "$batch_ratio" "$(verdict "$batch_ratio" 1.5 le)"
printf '  window batch wall per candidate  %6.2f x floor   (at most 2)      %s\n' "$window_ratio" "$(verdict "$window_ratio" 2 le)"
printf '  idle wait CPU                    %8.4f s      (under 0.05)     %s\n' "$idle_cpu" "$(verdict "$idle_cpu" 0.05 lt)"
printf '  per candidate, %s vs %s     %6.2f x         (at most 1.2)    %s\n' "$((names * large))" "$((names * small))" "$scale_ratio" "$(verdict "$scale_ratio" 1.2 le)"
printf '  peak memory at %s           %6.1f MiB       (under 128)      %s\n' "$((names * large))" "$large_rss" "$(verdict "$large_rss" 128 lt)"
if [ -s "$tmp/failures" ]; then
    echo
    echo "runs that failed (not counted):"
    sed 's/^/  /' "$tmp/failures"
    exit 1
fi
