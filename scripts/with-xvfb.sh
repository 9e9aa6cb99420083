#!/bin/sh
# Runs a command with a private Xvfb display, started here and waited for
# until it answers; the display goes away with the command.
set -eu

display_num=${XVFB_DISPLAY:-}
if [ -z "$display_num" ]; then
    display_num=99
    while [ -e "/tmp/.X11-unix/X$display_num" ] || [ -e "/tmp/.X$display_num-lock" ]; do
        display_num=$((display_num + 1))
    done
fi

Xvfb ":$display_num" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=""
trap 'kill $wm_pid $xvfb_pid 2>/dev/null || true' EXIT INT TERM

tries=0
until DISPLAY=":$display_num" xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $xvfb_pid 2>/dev/null; then
        echo "Xvfb on :$display_num did not start" >&2
        exit 1
    fi
    sleep 0.1
done

# Windows behave as on a desktop only under a window manager (some X
# properties the framework sets exist only once one has defined them).
if command -v openbox >/dev/null 2>&1 && [ "${XVFB_NO_WM:-}" != 1 ]; then
    DISPLAY=":$display_num" openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    tries=0
    until DISPLAY=":$display_num" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && break
        sleep 0.1
    done
fi

DISPLAY=":$display_num" "$@"
