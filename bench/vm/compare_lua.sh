#!/usr/bin/env bash
# Runs every program of a benchmark program (one benchmark per program: bench_suite, the
# interpreter suite; bench_shapes, shapes the suite lacks; or bench_data, maps and array
# growth) and its twin with lua5.4 (in bench/vm/lua/, bench/vm/lua_shapes/ or
# bench/vm/lua_data/), in alternation, and
# prints the best CPU time of each, their ratio (ours / lua), the median of the rounds' own
# ratios and the geometric means of both. Suite targets: each ratio at most 1.5, the geometric
# mean at most 1.0.
# The machines are shared and noisy: take several rounds. A round runs ours and then lua's
# twin, so a stretch in which the machine is slower slows both: the median of the rounds'
# ratios is the steadier figure when the load changes during the run.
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
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A twin in the folder's "for" subfolder is a second twin of the same program, its counting
# loop written with Lua's numeric for (the peer's fastest form): its row is "for/<program>".
programs=()
for f in "$twins"/*.lua "$twins"/for/*.lua; do
    [ -e "$f" ] || continue
    p=$(basename "$f" .lua)
    [ "$(basename "$(dirname "$f")")" = for ] && p=for/$p
    [[ $p =~ $only ]] && programs+=("$p")
done

declare -A times
for ((r = 1; r <= rounds; r++)); do
    for p in "${programs[@]}"; do
        times[${p}_ours]+="$(ours "${p#for/}")"$'\n'
        times[${p}_lua]+="$(lua5.4 "$twins/$p.lua")"$'\n'
    done
done

rows=$(for p in "${programs[@]}"; do
    o=$(printf '%s' "${times[${p}_ours]}" | grep . | best || true)
    l=$(printf '%s' "${times[${p}_lua]}" | best)
    # A failed round has no time of ours: its line pairs with nothing.
    m=$(paste -d' ' <(printf '%s' "${times[${p}_ours]}") <(printf '%s' "${times[${p}_lua]}") |
        awk 'NF == 2 { print $1 / $2 }' | median)
    if [ -z "$o" ]; then
        printf '%-16s %12s %12.1f %8s %8s\n' "$p" "FAILED" "$l" "-" "-"
    else
        awk -v n="$p" -v o="$o" -v l="$l" -v m="$m" 'BEGIN { printf "%-16s %12.1f %12.1f %8.2f %8.2f\n", n, o, l, o / l, m }'
    fi
done)
printf '%-16s %12s %12s %8s %8s\n' program "ours (ms)" "lua5.4 (ms)" ratio median
printf '%s\n' "$rows"
printf '%s\n' "$rows" |
    awk '$4 != "-" { s += log($4); t += log($5); n++ }
         END { if (n) printf "%-16s %12s %12s %8.2f %8.2f\n", "geometric mean", "", "", exp(s / n), exp(t / n) }'
