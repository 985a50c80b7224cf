#!/usr/bin/env bash
# scripts/fuzz.sh <target> <seconds> [libFuzzer options...]
# Builds build/fuzz with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs fuzz/<target>_fuzz.cpp for the given time, starting from the committed seeds in
# fuzz/seeds/<target>/. New inputs collect in build/fuzz/corpus/<target>/ and every crash or
# sanitizer report in build/fuzz/findings/<target>/; the exit code is non-zero after one.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMENO_FUZZ=ON -DLUMENO_BENCH=OFF
fi
cmake --build "$build" -j "${JOBS:-8}" --target "${target}_fuzz"

corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
data_home=$(mktemp -d)
trap 'rm -rf "$data_home"' EXIT
export XDG_DATA_HOME="$data_home" SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -artifact_prefix="$findings/" "$@" \
    "$corpus" "fuzz/seeds/$target"
