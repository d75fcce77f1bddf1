#!/usr/bin/env bash
# Runs a command on a private Xvfb display with a window manager, then tears both down.
# Usage: run_with_display.sh SECONDS COMMAND [ARGS...]
# Without a window manager X can end a process that maps windows with a BadAtom error.
set -euo pipefail

limit=$1
shift

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""

stop_pid() {
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

stop() {
    stop_pid "$wm_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap stop EXIT

# Starts Xvfb on the given display; it writes the number to descriptor 3 once it accepts
# clients, and stops at once when another server holds the display.
start_xvfb() {
    rm -f "$work/display"
    exec 3>"$work/display"
    Xvfb ":$1" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    stop_pid "$xvfb_pid"
    xvfb_pid=""
    return 1
}

# JUCE programs without DISPLAY fall back to :0, so a private server there would capture
# (and, when it stops, end) every headless test running beside it: stay well above it.
for display in $(seq 50 99); do
    [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]] && continue
    start_xvfb "$display" && break
done
[[ -n "$xvfb_pid" ]] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!

# The window manager is ready once it answers the desktop query of its standard hints.
for _ in $(seq 100); do
    xdotool get_desktop >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.1
done
xdotool get_desktop >/dev/null 2>&1 || { echo "openbox did not start" >&2; exit 1; }

status=0
timeout --kill-after=10 "$limit" "$@" || status=$?
exit "$status"
