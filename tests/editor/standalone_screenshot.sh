#!/usr/bin/env bash
# Opens the Standalone on the current X display, checks that its window holds the editor at
# 800 x 500 with the knobs and sliders drawn where they belong, asks the window manager to
# resize the window (the editor must keep its size and look), saves a screenshot of the
# editor and closes the window with the window manager's close key, as a user would.
# Run it through tests/support/with_display.sh.
# Usage: tests/editor/standalone_screenshot.sh STANDALONE SCREENSHOT.png
set -euo pipefail

if (( $# != 2 )); then
    echo "usage: $0 STANDALONE SCREENSHOT.png" >&2
    exit 2
fi

app=$1
screenshot=$2
work=$(mktemp -d)
app_pid=

cleanup() {
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill -KILL "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "standalone_screenshot: $1" >&2
    [[ -s $work/app.log ]] && { echo "--- Standalone output" >&2; cat "$work/app.log" >&2; }
    exit 1
}

# A fresh home keeps the user's saved Standalone settings out of the picture.
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Murmuline Effects$" | head -n 1) \
    || fail "no Standalone window appeared"

geometry() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "${WIDTH}x${HEIGHT}"
}

# The editor sits inside the frame's side border, under the Standalone's title bar and its
# "input muted" bar: at first it fills the window's bottom.
editor_offset() {
    local size width height border
    size=$(geometry)
    width=${size%x*}
    height=${size#*x}
    border=$(( (width - 800) / 2 ))
    echo "+${border}+$(( height - border - 500 ))"
}

capture() {
    import -window "$window" "$work/window.png" 2>/dev/null &&
        convert "$work/window.png" -crop "800x500$1" +repage "$2"
}

pixel() {
    convert "$1" -format "%[hex:p{$2,$3}]" info:
}

# Knob bodies at the knobs' centres, the Input thumb in the middle of its track (0 dB) and
# the Mix thumb at the right end (100 %).
drawn() {
    local image=$1
    [[ $(pixel "$image" 692 233) == 096E00 && $(pixel "$image" 100 165) == 096E00 &&
       $(pixel "$image" 100 306) == 096E00 && $(pixel "$image" 159 437) == FFFFFF &&
       $(pixel "$image" 494 437) == FFFFFF && $(pixel "$image" 340 437) == FFFFFF ]]
}

for _ in $(seq 100); do
    offset=$(editor_offset)
    capture "$offset" "$work/editor.png" && drawn "$work/editor.png" && break
    kill -0 "$app_pid" 2>/dev/null || fail "the Standalone quit"
    sleep 0.2
done
drawn "$work/editor.png" ||
    fail "the editor was not drawn as expected (style knob $(pixel "$work/editor.png" 692 233), input thumb $(pixel "$work/editor.png" 159 437))"

size=$(geometry)
width=${size%x*}
height=${size#*x}
(( width >= 800 && width <= 810 && height >= 500 )) || fail "the window is $size, too small or too wide for the 800 x 500 editor"

# Ask the window manager to resize the window. It handles requests in order: once a later
# move is done, the resize has been decided too.
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
xdotool windowsize "$window" 1000 700
timeout 10 xdotool windowmove --sync "$window" $((X + 30)) $((Y + 20)) || fail "the window could not be moved"
after=$(geometry)
[[ $after == "$size" ]] ||
    echo "note: the window manager resized the Standalone's window from $size to $after; the editor must keep its size"

# Whatever the window did, the editor is where it was, 800 x 500, and looks the same.
for _ in $(seq 50); do
    capture "$offset" "$work/after.png" && drawn "$work/after.png" &&
        [[ $(compare -metric AE "$work/editor.png" "$work/after.png" null: 2>&1) == 0 ]] && break
    sleep 0.2
done
difference=$(compare -metric AE "$work/editor.png" "$work/after.png" null: 2>&1 || true)
[[ $difference == 0 ]] || fail "the editor changed after the resize request ($difference pixels differ)"

# Without time stamps the file only changes when the picture does.
mkdir -p "$(dirname "$screenshot")"
convert "$work/editor.png" -strip -define png:exclude-chunks=date,time "$screenshot"

# Alt+F4 is the window manager's close key; the Standalone then quits by itself.
xdotool windowactivate --sync "$window" key alt+F4
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the Standalone did not quit when its window was closed"

status=0
wait "$app_pid" || status=$?
app_pid=
(( status == 0 )) || fail "the Standalone exited with status $status"
echo "saved $screenshot"
