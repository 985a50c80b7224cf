#!/usr/bin/env bash
# Runs every test of each given build folder; any failure or sanitizer report fails the run.
set -euo pipefail
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
status=0
for dir in "$@"; do
    echo "== tests in $dir"
    ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 || status=1
done
exit $status
