#!/usr/bin/env bash
# Runs every benchmark program of a build folder, then the side-by-side comparisons that
# print the ratios the speed targets name: the interpreter suite and the data programs
# against lua5.4, JSON against python3, and the processor time of an idle game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for b in "$1"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $b"
    "$b" --benchmark_min_time=0.2
done
echo "== interpreter suite against lua5.4"
bash "$root/bench/vm/compare_lua.sh" "$1/bench/bench_suite" 3
echo "== shapes the suite lacks against lua5.4"
bash "$root/bench/vm/compare_lua.sh" "$1/bench/bench_shapes" 3
echo "== maps and array growth against lua5.4"
bash "$root/bench/vm/compare_lua.sh" "$1/bench/bench_data" 3
echo "== JSON against python3"
bash "$root/bench/platform/compare_python.sh" "$1/bench/bench_json" 3
echo "== an empty room at game speed"
bash "$root/bench/idle_cpu.sh" "$1" 10
