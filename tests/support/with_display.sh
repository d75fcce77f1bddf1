#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a window manager (openbox), then stops
# both. Each run takes a free display number of its own, so several runs can share a machine.
# Usage: tests/support/with_display.sh COMMAND [ARGUMENTS...]
# MURMULINE_DISPLAY_TIMEOUT (seconds, default 240) bounds the command.
set -euo pipefail

if (( $# == 0 )); then
    echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

for tool in Xvfb openbox xprop xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/setup.sh test" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=

stop() {
    local pid=$1
    [[ -n $pid ]] || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop "$wm_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
    echo "with_display: $1" >&2
    for log in "$work"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# JUCE programs without DISPLAY fall back to :0, so a private server there would capture
# (and, when it stops, end) every headless test running beside it: stay well above it.
# Xvfb writes the display number to descriptor 3 once it accepts connections, and stops at
# once when another server holds the display.
start_xvfb() {
    Xvfb ":$1" -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!

    for _ in $(seq 200); do
        [[ -s $work/display ]] && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done

    stop "$xvfb_pid"
    xvfb_pid=
    return 1
}

# Two runs that pick the same free display number at one moment both start a server on it:
# the one that loses, on its way out, deletes the winner's lock file and replaces its socket
# file, so the winner runs on unreachable and openbox "Failed to open the display" (seen in
# about one run in thirty of six at once). Runs of this script therefore pick and start their
# servers one at a time; a start that still fails (a server of someone else's) is given up
# and another display tried, rather than failing the command.
start_openbox() {
    HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
        openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!

    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        kill -0 "$wm_pid" 2>/dev/null || break
        sleep 0.05
    done

    stop "$wm_pid"
    wm_pid=
    return 1
}

started=
exec {picking}>/tmp/.murmuline-display-pick.lock
for display in $(seq 50 99); do
    flock "$picking"
    if [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]] || ! start_xvfb "$display"; then
        flock -u "$picking"
        continue
    fi
    flock -u "$picking"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY

    # Without a window manager nothing activates windows or honours size hints.
    start_openbox && { started=yes; break; }
    echo "with_display: openbox could not use $DISPLAY; trying another display" >&2
    cat "$work/openbox.log" >&2
    stop "$xvfb_pid"
    xvfb_pid=
done
[[ -n $started ]] || fail "no display could be started with a window manager"

status=0
timeout --kill-after=10 "${MURMULINE_DISPLAY_TIMEOUT:-240}" "$@" || status=$?
(( status == 124 )) && echo "with_display: '$1' timed out" >&2
exit "$status"
