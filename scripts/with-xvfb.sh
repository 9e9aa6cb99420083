#!/bin/sh
# Runs a command with a private Xvfb display, started here and waited for
# until it answers, under openbox; the display goes away with the command.
set -eu

# The server picks a free display number itself and writes it to fd 3: no
# race with another suite, or a server mid-exit, over a number. -noreset:
# otherwise the server resets when the first client (the readiness probe)
# leaves, and refuses the window manager connecting meanwhile.
# XVFB_ARGS: more of the server's options (make tsan turns MIT-SHM off).
number_file=$(mktemp)
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset ${XVFB_ARGS:-} 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=""
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true; rm -f "$number_file"' EXIT INT TERM

tries=0
until [ -s "$number_file" ] && DISPLAY=":$(head -n1 "$number_file")" xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 $xvfb_pid 2>/dev/null; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
display=":$(head -n1 "$number_file")"

# Windows behave as on a desktop only under a window manager (some X
# properties the framework sets exist only once one has defined them).
if [ "${XVFB_NO_WM:-}" != 1 ]; then
    DISPLAY="$display" openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    tries=0
    until DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 $wm_pid 2>/dev/null; then
            echo "openbox did not start on $display" >&2
            exit 1
        fi
        sleep 0.1
    done
fi

DISPLAY="$display" "$@"
