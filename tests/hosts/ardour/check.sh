#!/usr/bin/env bash
# A bounce in a real DAW against the renderer: Ardour 7 (Debian's package, headless, VST3)
# exports a one-track session through Murmuline Effects, and the export must be what
# `murmuline render` makes of the same line with the same settings, from the first sample
# the host delivers, losses in the same places, and the same again when the session is
# exported a second time. What Ardour itself loses at an export's start is measured with a
# pure delay of the same latency in the same session layout.
# Every codec, and two calls with the talker's processing and DTX; on a mono and a stereo
# track; with a line that sounds from its first sample and one that starts in silence.
# Not part of the regular suite: it needs Ardour (apt-get install ardour sox).
# Usage: tests/hosts/ardour/check.sh [BUILD_DIR]     (default build; needs the VST3 and murmuline)
#   MURMULINE_VST3=PATH checks an installed bundle instead of the build's.
#   MURMULINE_CALLS="CODEC|PROCESSING|DTX;..." checks only those calls (say "Opus 24k|Off|Off").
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
silence_seconds=0.75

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

# The lines: the project's speech sample at 48 kHz, with quiet noise from the first sample
# on, so that the output shows exactly where the host starts delivering it ("start"); the
# same after digital silence, so the call starts on its first sound ("silence"). Stereo: the
# right channel is the speech a little later, over noise of its own.
sox "$root/resources/demo/speech.wav" -r "$rate" -c 1 -b 32 -e floating-point "$work/speech.wav" trim 0 "$seconds" pad 0 "$seconds" trim 0 "$seconds"
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise_l.wav" synth "$seconds" whitenoise vol 0.01
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise_r.wav" synth "$seconds" pinknoise vol 0.01
sox "$work/speech.wav" "$work/speech_r.wav" pad 0.13 trim 0 "$seconds"
sox -m "$work/speech.wav" "$work/noise_l.wav" -b 32 -e floating-point "$work/left.wav"
sox -m "$work/speech_r.wav" "$work/noise_r.wav" -b 32 -e floating-point "$work/right.wav"
cp "$work/left.wav" "$work/line_mono_start.wav"
sox -M "$work/left.wav" "$work/right.wav" -b 32 -e floating-point "$work/line_stereo_start.wav"
for layout in mono stereo; do
    sox "$work/line_${layout}_start.wav" -b 32 -e floating-point "$work/line_${layout}_silence.wav" \
        pad "$silence_seconds" 0 trim 0 "$seconds"
done

# The calls: codec, voice processing, DTX.
calls=()
while IFS= read -r codec; do calls+=("$codec|Off|Off"); done < <("$renderer" codecs | awk -F'  +' 'NR > 2 { print $3 }')
calls+=("AMR-NB 12.2k|Aggressive|On" "Opus 24k|Standard|On")
[[ -n ${MURMULINE_CALLS:-} ]] && IFS=';' read -ra calls <<<"$MURMULINE_CALLS"

passed=0
failed=0
report() { if [[ $1 == 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

# export_session NAME PROCESSOR PARAMETERS LINE CHANNELS: makes a fresh session (a reused one has been seen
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
    local name=$1 processor=$2 parameters=$3 line=$4 channels=$5
    local dir=$work/$name
    rm -rf "$dir"
    SESSION_DIR=$dir SESSION_NAME=$name LENGTH=$length PROCESSOR=$processor PARAMETERS=$parameters CHANNELS=$channels \
        timeout 300 ardour7-lua "$here/session.lua" >"$work/$name.lua.log" 2>&1
    local sources latency channel
    mapfile -t sources < <(sed -n 's/^source=//p' "$work/$name.lua.log")
    latency=$(sed -n 's/^latency=//p' "$work/$name.lua.log")
    if (( ${#sources[@]} != channels )) || [[ -z "$latency" ]]; then
        cat "$work/$name.lua.log" >&2
        return 1
    fi
    for (( channel = 0; channel < channels; ++channel )); do
        python3 "$here/session_files.py" fill "${sources[channel]}" "$line" "$channel" || return 1
    done
    python3 "$here/session_files.py" range "$dir/$name.ardour" "$length" &&
        export_wav "$name" "$name" || return 1
    echo "$latency"
}

# export_wav SESSION OUTPUT: exports a made session (again) into $work/OUTPUT.wav, trying
# again where ardour7-export aborts or writes nothing.
export_wav() {
    local attempt
    for attempt in 1 2 3; do
        rm -f "$work/$2.wav"
        timeout 300 ardour7-export -b float -o "$work/$2.wav" "$work/$1" "$1" >"$work/$2.export.log" 2>&1 &&
            [[ -s "$work/$2.wav" ]] && return 0
    done
    cat "$work/$2.export.log" >&2
    return 1
}

# The plug-in's parameters by index, as Ardour's VST3 host numbers them, normalised 0 to 1:
# strength 0 and mix 100 leave the decoded call alone; the codec is the index over its ten
# steps, the voice processing over its three.
parameters_for() {
    local codec_index=$1 processing_index=$2 dtx=$3
    python3 -c "print('1=0,4=1,6=%.6f,7=%.6f,8=%.6f,9=%d' % ($codec_index / 10, $loss / 30, $processing_index / 3, $dtx))"
}

processing_index() {
    case $1 in Off) echo 0 ;; Gentle) echo 1 ;; Standard) echo 2 ;; Aggressive) echo 3 ;; esac
}

table=("| Codec | Processing | DTX | Track | Line | Latency | Host delivers from | Export = render from | Largest difference | Loss bursts | Second export identical | |"
       "|---|---|---|---|---|---|---|---|---|---|---|---|")

for call in "${calls[@]}"; do
    IFS='|' read -r codec processing dtx <<<"$call"
    index=$("$renderer" codecs | awk -v name="$codec" -F'  +' '$3 == name { print $2 + 0 }')
    dtx_on=$([[ $dtx == On ]] && echo 1 || echo 0)

    for layout in mono stereo; do
        channels=$([[ $layout == mono ]] && echo 1 || echo 2)
        for start in start silence; do
            case="$codec, $processing, $dtx, $layout, $start"
            slug=$(echo "${codec}_${processing}_${dtx}_${layout}_${start}" | tr -c 'A-Za-z0-9\n' '_')
            line=$work/line_${layout}_${start}.wav

            latency=$(export_session "plugin_$slug" murmuline "$(parameters_for "$index" "$(processing_index "$processing")" "$dtx_on")" \
                                     "$line" "$channels") || { report 1; echo "FAIL: $case: export"; continue; }
            export_wav "plugin_$slug" "again_$slug" || { report 1; echo "FAIL: $case: second export"; continue; }

            # One pure delay per latency, track and line.
            delay=delay_${latency}_${layout}_${start}
            if [[ ! -s "$work/$delay.wav" ]]; then
                sed "s/^local length = 0$/local length = $latency/" "$here/delay.lua" >"$HOME/.config/ardour7/scripts/delay.lua"
                # Ardour tells a Lua processor's latency only once it runs: the delay's is the one written.
                export_session "$delay" delay "" "$line" "$channels" >/dev/null || { report 1; echo "FAIL: $case: delay export"; continue; }
            fi

            settings=(--codec "$codec" --voice-processing "$processing" --dtx "$dtx" --strength 0 --mix 100 --bits 32f --no-tail --quiet --force)
            "$renderer" render "$line" -o "$work/render_$slug.wav" --loss "$loss" "${settings[@]}" &&
            "$renderer" render "$line" -o "$work/clean_$slug.wav" --loss 0 "${settings[@]}" || { report 1; echo "FAIL: $case: render"; continue; }

            python3 "$here/session_files.py" compare "$case" "$latency" "$line" "$work/$delay.wav" \
                "$work/plugin_$slug.wav" "$work/again_$slug.wav" "$work/render_$slug.wav" "$work/clean_$slug.wav" >"$work/compare.log"
            result=$?
            head -n -1 "$work/compare.log"
            table+=("$(tail -n 1 "$work/compare.log")")
            report $result
        done
    done
done

printf '%s\n' "${table[@]}"
echo "$passed passed, $failed failed"
(( failed == 0 ))
