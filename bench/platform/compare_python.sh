#!/usr/bin/env bash
# Runs json_decode + json_encode of a 10.5 MB document in bench_json and json.loads +
# json.dumps of the same document in python3, in alternation, and prints the best CPU time of
# each and the ratio (ours / python; the target is at most 2.0).
#   usage: bench/platform/compare_python.sh [path/to/bench_json] [rounds]
set -euo pipefail

bench=${1:-build/release/bench/bench_json}
rounds=${2:-3}
twin=$(dirname "$0")/json_twin.py
[ -x "$bench" ] || { echo "no benchmark program at $bench" >&2; exit 1; }

ours=() theirs=()
for ((r = 1; r <= rounds; r++)); do
    ours+=("$("$bench" --benchmark_filter='^BM_json_decode_encode$' --benchmark_min_time=0.05 \
        --benchmark_format=csv 2>/dev/null | awk -F, '$1 == "\"BM_json_decode_encode\"" { print $4 }')")
    theirs+=("$(python3 "$twin" 1)")
done
o=$(printf '%s\n' "${ours[@]}" | sort -g | head -1)
p=$(printf '%s\n' "${theirs[@]}" | sort -g | head -1)
printf '%-28s %12s %12s %8s\n' program "ours (ms)" "python3 (ms)" ratio
awk -v o="$o" -v p="$p" 'BEGIN { printf "%-28s %12.1f %12.1f %8.2f\n", "json_decode + json_encode", o, p, o / p }'
