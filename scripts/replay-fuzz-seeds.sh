#!/usr/bin/env bash
# scripts/replay-fuzz-seeds.sh <fuzz build folder>: runs every fuzz program once over its
# committed seeds (fuzz/seeds/<name>/), without fuzzing, so that a change which breaks a
# target, or which a seed already shows to be wrong, fails the test run.
set -euo pipefail
build=$1
cd "$(dirname "$0")/.."
data_home=$(mktemp -d)
trap 'rm -rf "$data_home"' EXIT
export XDG_DATA_HOME="$data_home" SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== fuzz seeds in $build"
for program in "$build"/fuzz/*_fuzz; do
    name=$(basename "$program" _fuzz)
    seeds="fuzz/seeds/$name"
    if [ ! -d "$seeds" ]; then
        echo "$name: no seeds in $seeds"
        status=1
        continue
    fi
    if log=$("$program" -runs=0 "$seeds" 2>&1); then
        echo "$name: $(find "$seeds" -type f | wc -l) seeds replayed"
    else
        echo "$name: FAILED"
        echo "$log" | tail -40
        status=1
    fi
done
exit $status
