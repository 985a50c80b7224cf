#!/usr/bin/env bash
# Runs every program of a benchmark program (one benchmark per program: bench_suite, the
# interpreter suite; bench_shapes, shapes the suite lacks; or bench_data, maps and array
# growth) and its twin with lua5.4 (in bench/vm/lua/, bench/vm/lua_shapes/ or
# bench/vm/lua_data/), in alternation, and
# prints the best CPU time of each, the ratio (ours / lua) and the geometric mean of the
# ratios. Suite targets: each ratio at most 1.5, the geometric mean at most 1.0.
# The machines are shared and noisy: take the best of several rounds.
#   usage: bench/vm/compare_lua.sh [path/to/bench_suite|bench_shapes|bench_data] [rounds] [program-regex]
set -euo pipefail

bench=${1:-build/release/bench/bench_suite}
rounds=${2:-5}
only=${3:-.}
twins=$(dirname "$0")/lua
[ "$(basename "$bench")" = bench_data ] && twins=$(dirname "$0")/lua_data
[ "$(basename "$bench")" = bench_shapes ] && twins=$(dirname "$0")/lua_shapes
[ -x "$bench" ] || { echo "no benchmark program at $bench" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 1; }

# CPU milliseconds of one program, as bench_suite reports it (empty on an error).
ours() {
    "$bench" --benchmark_filter="^BM_$1\$" --benchmark_min_time=0.05 --benchmark_format=csv 2>/dev/null |
        awk -F, -v name="BM_$1" '$1 == "\"" name "\"" && $9 == "" { print $4 }'
}

best() { sort -g | head -1; }

programs=()
for f in "$twins"/*.lua; do
    p=$(basename "$f" .lua)
    [[ $p =~ $only ]] && programs+=("$p")
done

declare -A times
for ((r = 1; r <= rounds; r++)); do
    for p in "${programs[@]}"; do
        times[${p}_ours]+="$(ours "$p")"$'\n'
        times[${p}_lua]+="$(lua5.4 "$twins/$p.lua")"$'\n'
    done
done

rows=$(for p in "${programs[@]}"; do
    o=$(printf '%s' "${times[${p}_ours]}" | grep . | best || true)
    l=$(printf '%s' "${times[${p}_lua]}" | best)
    if [ -z "$o" ]; then
        printf '%-16s %12s %12.1f %8s\n' "$p" "FAILED" "$l" "-"
    else
        awk -v n="$p" -v o="$o" -v l="$l" 'BEGIN { printf "%-16s %12.1f %12.1f %8.2f\n", n, o, l, o / l }'
    fi
done)
printf '%-16s %12s %12s %8s\n' program "ours (ms)" "lua5.4 (ms)" ratio
printf '%s\n' "$rows"
printf '%s\n' "$rows" |
    awk '$4 != "-" { s += log($4); n++ } END { if (n) printf "%-16s %12s %12s %8.2f\n", "geometric mean", "", "", exp(s / n) }'
