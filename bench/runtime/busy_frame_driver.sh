#!/usr/bin/env bash
# How much of the busy frame's game-thread time the GL driver takes: bench_busy_frame runs
# one of its benchmarks under a virtual display; once its room runs, the game thread's call
# stacks are sampled (perf) for a few seconds and the share of samples inside the driver's
# libraries and its compiled shader code is printed with the benchmark's own figures, and
# the player's own time per frame without it. Needs perf; the software rasterizer runs in
# one worker thread (LP_NUM_THREADS=1) on the second processor given (see PinGameThread).
#   usage: bench/runtime/busy_frame_driver.sh [build folder] [benchmark regex] [processors]
set -euo pipefail
export LP_NUM_THREADS=${LP_NUM_THREADS:-1} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

build=${1:-build/release}
filter=${2:-BM_BusyFrame/100000/}
cpus=${3:-5,6}
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    taskset -c "$cpus" "$build/bench/bench_busy_frame" --benchmark_filter="$filter" --benchmark_min_time=12 \
        >"$work/out" 2>&1 &
    local pid=$!
    # The game is written, started and its room entered before the timed frames begin.
    for _ in $(seq 100); do
        grep -q "Entering main loop" "$work/out" 2>/dev/null && break
        sleep 0.2
    done
    sleep 3
    perf record -q -e cpu-clock -F 1000 -g -t "$pid" -o "$work/perf.data" -- sleep 5 >/dev/null 2>&1 || true
    wait "$pid"
    grep "^BM_" "$work/out"
    # A sample is the driver's when its stack passes through the driver's libraries or the
    # code they compiled (perf names it [JIT] or leaves it unresolved).
    perf script -i "$work/perf.data" -F ip,dso 2>/dev/null |
        awk 'BEGIN { RS = "" } { n++; if ($0 ~ /swrast_dri|libgallium|libGLX_mesa|libglapi|libLLVM|JIT|\(unknown\)/) d++ }
             END { if (n) printf "game thread inside the GL driver: %.1f %% of %d samples\n", 100 * d / n, n }' |
        tee "$work/share"
    awk -v share="$(awk '{ print $7 }' "$work/share")" '/^BM_/ {
            for (i = 1; i <= NF; i++) if ($i ~ /^(step|draw)_ms=/) { split($i, kv, "="); t += kv[2] }
            if (share != "") printf "frame %.2f ms; without the driver %.2f ms\n", t, t * (1 - share / 100) }' "$work/out"
}

export -f run
export build filter cpus work
bash "$root/scripts/with-display.sh" bash -c run
