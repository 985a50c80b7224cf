#!/usr/bin/env bash
# Processor time the player spends while it shows an empty room at game speed: a game of one
# empty room (bench/runtime/make_idle_game.cpp) runs under a virtual display; after a settling
# second the CPU ticks of every thread are read from /proc/<pid>/task/*/stat, again after the
# measuring time, and the difference is printed per thread and summed over the player's own
# threads (the GL driver's threads are listed apart). Target: the player's own threads at
# most 10 % of one core.
# The software rasterizer runs in one worker thread unless LP_NUM_THREADS says otherwise: it
# wakes each of its workers from the calling thread at every flush (twice a frame), and with
# one per core that driver work, charged to the game thread, is larger than everything the
# player itself does (on a 16-core virtual machine: 14 % of a core instead of 10 %).
#   usage: bench/idle_cpu.sh [build folder] [seconds]
set -euo pipefail
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}

build=${1:-build/release}
seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/make_idle_game" "$work/data.win" >/dev/null

# Thread name and utime + stime (clock ticks) of every thread of a process, one per line.
ticks() {
    for stat in /proc/"$1"/task/*/stat; do
        # The name sits in parentheses and may hold blanks; the fields after it are fixed.
        awk '{ line = $0; open = index(line, "("); shut = 0
               for (i = length(line); i > 0; i--) if (substr(line, i, 1) == ")") { shut = i; break }
               name = substr(line, open + 1, shut - open - 1); gsub(/ /, "_", name)
               split(substr(line, shut + 2), f, " ")
               print FILENAME, name, f[12] + f[13] }' "$stat" 2>/dev/null || true
    done
}

# The share of the game thread's samples taken inside the GL driver (its call stacks pass
# through the driver's libraries), over 5 seconds; empty when perf cannot sample here.
driver_share() {
    command -v perf >/dev/null || return 0
    perf record -q -e cpu-clock -F 500 --call-graph dwarf,8192 -t "$1" -o "$work/perf.data" -- sleep 5 \
        >/dev/null 2>&1 || return 0
    perf script -i "$work/perf.data" -F ip,dso 2>/dev/null |
        awk 'BEGIN { RS = "" } { n++; if ($0 ~ /swrast_dri|libgallium|libGLX_mesa|libEGL_mesa|libglapi/) d++ }
             END { if (n) printf "%.1f", 100 * d / n }'
}

measure() {
    XDG_DATA_HOME="$work" "$build/lumeno" -game "$work/data.win" >/dev/null 2>&1 &
    local pid=$!
    sleep 1
    ticks "$pid" >"$work/before"
    sleep "$seconds"
    ticks "$pid" >"$work/after"
    # Sampled after the count, so that the sampling's own cost stays out of it.
    local inDriver
    inDriver=$(driver_share "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local hz
    hz=$(getconf CLK_TCK)
    # Driver threads: Mesa's rasteriser, shader compiler and cache workers. The driver also
    # works on the game thread (the frame's draws, the swap and its round trips to the X
    # server); the last line takes that part out.
    awk -v hz="$hz" -v secs="$seconds" -v main="/proc/$pid/task/$pid/stat" -v inDriver="$inDriver" '
        NR == FNR { before[$1] = $3; next }
        { used = ($3 - before[$1]) / hz; share = 100 * used / secs
          driver = $2 ~ /^(llvmpipe|lp:|gallium|gdrv|disk\$|glsl|radeon|si_|amdgpu|nouveau|iris|crocus|zink)/
          if (driver) drv += share; else own += share
          if ($1 == main) game = share
          if (share > 0.05) printf "  %-20s %6.2f %% %s\n", $2, share, driver ? "(driver)" : "" }
        END { printf "player threads: %.2f %% of one core; driver threads: %.2f %%\n", own, drv
              if (inDriver != "")
                  printf "game thread inside the GL driver: %.1f %% of its time; player threads without it: %.2f %%\n",
                         inDriver, own - game * inDriver / 100 }
    ' "$work/before" "$work/after"
}

export -f measure ticks driver_share
export build work seconds
bash "$root/scripts/with-display.sh" bash -c measure
