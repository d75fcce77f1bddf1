#!/usr/bin/env bash
# A bounce in a real DAW against the renderer: Ardour 7 (Debian's package, headless, VST3)
# exports a one-track session through Murmuline Effects, and the export must be what
# `murmuline render` makes of the same line with the same settings, from the first sample
# the host delivers, losses in the same places. What Ardour itself loses at an export's
# start is measured with a pure delay of the same latency in the same session layout.
# Not part of the regular suite: it needs Ardour (apt-get install ardour sox).
# Usage: tests/hosts/ardour/check.sh [BUILD_DIR]     (default build; needs the VST3 and murmuline)
#   MURMULINE_VST3=PATH checks an installed bundle instead of the build's.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
bundle=${MURMULINE_VST3:-$build/Murmuline_artefacts/Release/VST3/Murmuline Effects.vst3}
renderer=$build/tools/murmuline
rate=48000
seconds=4
length=$((rate * seconds))
loss=10
codecs=("G.711 A-law" "Bluetooth mSBC" "Opus 24k")
[[ -n ${MURMULINE_CODECS:-} ]] && IFS=, read -ra codecs <<<"$MURMULINE_CODECS"

for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install ardour sox python3" >&2; exit 2; }
done
[[ -d "$bundle" && -x "$renderer" ]] || { echo "no VST3 bundle or renderer under $build: build first" >&2; exit 2; }

work=$(mktemp -d)
# MURMULINE_KEEP=1 keeps the sessions and files for a look afterwards.
if [[ -n ${MURMULINE_KEEP:-} ]]; then echo "keeping $work"; else trap 'rm -rf "$work"' EXIT; fi
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/scripts"
ln -s "$bundle" "$HOME/.vst3/"

# ardour7-lua only reads the plug-in cache; the scanner fills it.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" \
    >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; echo "the VST3 scanner failed" >&2; exit 1; }

# The line: the project's speech sample at 48 kHz, with quiet noise from the first sample on,
# so that the output shows exactly where the host starts delivering it.
sox "$root/resources/demo/speech.wav" -r "$rate" -c 1 -b 32 -e floating-point "$work/speech.wav" trim 0 "$seconds" pad 0 "$seconds" trim 0 "$seconds"
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$seconds" whitenoise vol 0.01
sox -m "$work/speech.wav" "$work/noise.wav" -b 32 -e floating-point "$work/line.wav"

passed=0
failed=0
report() { if [[ $1 == 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

# export_session NAME PROCESSOR PARAMETERS: makes a fresh session (a reused one has been seen
# to export silence), fills its region with the line, sets the export range to the line and
# exports it as 32-bit float; prints the processor's latency as Ardour reports it. Now and
# then ardour7-lua cannot make the plug-in, or ardour7-export aborts in the Lua delay: each
# try starts from a new session.
export_session() {
    local attempt
    for attempt in 1 2 3; do
        export_session_once "$@" && return 0
    done
    return 1
}

export_session_once() {
    local name=$1 processor=$2 parameters=$3
    local dir=$work/$name
    rm -rf "$dir"
    SESSION_DIR=$dir SESSION_NAME=$name LENGTH=$length PROCESSOR=$processor PARAMETERS=$parameters \
        timeout 300 ardour7-lua "$here/session.lua" >"$work/$name.lua.log" 2>&1
    local source latency
    source=$(sed -n 's/^source=//p' "$work/$name.lua.log")
    latency=$(sed -n 's/^latency=//p' "$work/$name.lua.log")
    if [[ -z "$source" || -z "$latency" ]]; then
        cat "$work/$name.lua.log" >&2
        return 1
    fi
    python3 "$here/session_files.py" fill "$source" "$work/line.wav" &&
        python3 "$here/session_files.py" range "$dir/$name.ardour" "$length" &&
        timeout 300 ardour7-export -b float -o "$work/$name.wav" "$dir" "$name" \
            >"$work/$name.export.log" 2>&1 || { cat "$work/$name.export.log" >&2; return 1; }
    echo "$latency"
}

# The plug-in's parameters by index, as Ardour's VST3 host numbers them, normalised 0 to 1:
# strength 0 and mix 100 leave the decoded call alone; the codec is the index over its ten steps.
parameters_for() {
    local codec_index=$1
    python3 -c "print('1=0,4=1,6=%.6f,7=%.6f' % ($codec_index / 10, $loss / 30))"
}

for codec in "${codecs[@]}"; do
    index=$("$renderer" codecs | awk -v name="$codec" -F'  +' '$3 == name { print $2 + 0 }')
    slug=$(echo "$codec" | tr -c 'A-Za-z0-9\n' '_')

    latency=$(export_session "plugin_$slug" murmuline "$(parameters_for "$index")") || { report 1; echo "FAIL: $codec: export"; continue; }
    sed "s/^local length = 0$/local length = $latency/" "$here/delay.lua" >"$HOME/.config/ardour7/scripts/delay.lua"
    # Ardour tells a Lua processor's latency only once it runs: the delay's is the one written.
    export_session "delay_$slug" delay "" >/dev/null || { report 1; echo "FAIL: $codec: delay export"; continue; }

    "$renderer" render "$work/line.wav" -o "$work/render_$slug.wav" --codec "$codec" --loss "$loss" --strength 0 \
        --mix 100 --bits 32f --no-tail --quiet --force &&
    "$renderer" render "$work/line.wav" -o "$work/clean_$slug.wav" --codec "$codec" --loss 0 --strength 0 \
        --mix 100 --bits 32f --no-tail --quiet --force || { report 1; echo "FAIL: $codec: render"; continue; }

    python3 "$here/session_files.py" compare "$codec" "$latency" "$work/line.wav" \
        "$work/delay_$slug.wav" "$work/plugin_$slug.wav" "$work/render_$slug.wav" "$work/clean_$slug.wav"
    report $?
done

echo "$passed passed, $failed failed"
(( failed == 0 ))
