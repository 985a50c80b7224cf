#!/usr/bin/env bash
# Runs every benchmark program of a build folder.
set -euo pipefail
for b in "$1"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $b"
    "$b" --benchmark_min_time=0.2
done
