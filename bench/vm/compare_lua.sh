#!/usr/bin/env bash
# Runs the interpreter's two speed programs (fib(32) and a 100 million iteration loop adding
# to a local) in bench_interpreter and the same programs in lua5.4, in alternation, and prints
# the best CPU time of each and the ratio (ours / lua; at most 1.0 meets the target).
# The machines are shared and noisy: take the best of several rounds.
#   usage: bench/vm/compare_lua.sh [path/to/bench_interpreter] [rounds]
set -euo pipefail

bench=${1:-build/release/bench/bench_interpreter}
rounds=${2:-5}
[ -x "$bench" ] || { echo "no benchmark program at $bench" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 1; }

lua_fib='local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local t = os.clock() local r = fib(32) local s = os.clock() - t
assert(r == 2178309) print(s * 1000)'
lua_loop='local t = os.clock() local x = 0 while x < 100000000 do x = x + 1 end local s = os.clock() - t
assert(x == 100000000) print(s * 1000)'

# CPU milliseconds of one benchmark, as bench_interpreter reports it.
ours() {
    "$bench" --benchmark_filter="^$1\$" --benchmark_format=csv 2>/dev/null |
        awk -F, -v name="$1" '$1 == "\"" name "\"" { print $4 }'
}

best() { sort -g | head -1; }

declare -A times
for ((r = 1; r <= rounds; r++)); do
    times[fib_ours]+="$(ours BM_Fib32)"$'\n'
    times[fib_lua]+="$(lua5.4 -e "$lua_fib")"$'\n'
    times[loop_ours]+="$(ours BM_LocalLoop100M)"$'\n'
    times[loop_lua]+="$(lua5.4 -e "$lua_loop")"$'\n'
done

printf '%-22s %12s %12s %8s\n' program "ours (ms)" "lua5.4 (ms)" ratio
for p in fib loop; do
    o=$(printf '%s' "${times[${p}_ours]}" | best)
    l=$(printf '%s' "${times[${p}_lua]}" | best)
    label=$([ "$p" = fib ] && echo "fib(32)" || echo "100M local loop")
    awk -v n="$label" -v o="$o" -v l="$l" 'BEGIN { printf "%-22s %12.1f %12.1f %8.2f\n", n, o, l, o / l }'
done
