#!/usr/bin/env bash
# Runs a command with an X display: the current one when it answers, otherwise a
# private Xvfb started for the command and stopped after it.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
# Its own session: Ctrl+C reaches the command (a game then closes its window) but not the
# server it is still drawing on.
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r display_number <"$fifo"
rm -f "$fifo"
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
"$@"
