#!/bin/sh
# Starts the built program, or says in one line how to run it when there is no X display.
set -u
binary="$1"
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "Ochrella needs an X display and none is reachable (DISPLAY='${DISPLAY:-}'); without one, run it as: xvfb-run -a $binary" >&2
    exit 1
fi
exec "$binary"
