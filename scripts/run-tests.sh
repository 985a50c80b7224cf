#!/usr/bin/env bash
# Runs every test of each given build folder; any failure or sanitizer report fails the run.
# A test that fails is run once more on its own, on a quiet machine: tests that wait on the
# clock or the X server can miss under the full parallel load. One that fails again fails
# the run; every first failure is named at the end either way.
set -euo pipefail
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
status=0
summary=""
for dir in "$@"; do
    echo "== tests in $dir"
    if ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300; then
        continue
    fi
    failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
    echo "== $dir: failed under load: $failed; running them again one at a time"
    if ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 300; then
        summary+="$dir: failed under load, passed alone: $failed"$'\n'
    else
        failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
        summary+="$dir: FAILED: $failed"$'\n'
        status=1
    fi
done
if [ -n "$summary" ]; then
    echo "== summary"
    printf '%s' "$summary"
fi
exit $status
