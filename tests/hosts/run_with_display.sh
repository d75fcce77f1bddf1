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

stop() {
    local pid
    for pid in "$wm_pid" "$xvfb_pid"; do
        [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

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
