#!/usr/bin/env bash
# A bounce in a real DAW against the renderer: Ardour 7 (Debian's package, headless, VST3 or
# LV2) exports a one-track session through Murmuline Effects, and the export must be what
# `murmuline render` makes of the same line with the same settings, from the first sample
# the host delivers, losses in the same places, and the same again when the session is
# exported a second time. What Ardour itself loses at an export's start is measured with a
# pure delay of the same latency in the same session layout.
# Every codec, two calls with the talker's processing and DTX and two on a path with jitter; on
# a mono and a stereo track; with a line that sounds from its first sample and one that starts
# in silence.
# The LV2, whose parameters are control ports the host owns, is checked further: each value
# set through Ardour is what Ardour shows, what the session file holds for the port and what
# the plug-in's own state holds, also when the session was saved at once; a session loaded and
# saved again keeps every value and exports the same file; and automation of Mix and Codec
# plays back in the export.
# Not part of the regular suite: it needs Ardour (apt-get install ardour sox).
# Usage: tests/hosts/ardour/check.sh [BUILD_DIR]     (default build; needs the plug-in and murmuline)
#   MURMULINE_FORMAT=vst3 | lv2 the format checked; default vst3.
#   MURMULINE_VST3=PATH, MURMULINE_LV2=PATH check an installed bundle instead of the build's.
#   MURMULINE_CALLS="CODEC|PROCESSING|DTX[|JITTER];..." checks only those calls (say
#     "Opus 24k|Off|Off", or "Opus 24k|Standard|On|120" with 120 ms of jitter);
#     the LV2's default is two, G.711 A-law and AMR-NB 12.2k; "all" checks every one.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
format=${MURMULINE_FORMAT:-vst3}
case $format in
    vst3) bundle=${MURMULINE_VST3:-$build/Murmuline_artefacts/Release/VST3/Murmuline Effects.vst3} ;;
    lv2)  bundle=${MURMULINE_LV2:-$build/Murmuline_artefacts/Release/LV2/Murmuline Effects.lv2} ;;
    *)    echo "MURMULINE_FORMAT is vst3 or lv2" >&2; exit 2 ;;
esac
renderer=$build/cli/murmuline
rate=48000
seconds=4
length=$((rate * seconds))
loss=10
silence_seconds=0.75

for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install ardour sox python3" >&2; exit 2; }
done
[[ -d "$bundle" && -x "$renderer" ]] || { echo "no ${format^^} bundle or renderer under $build: build first" >&2; exit 2; }

work=$(mktemp -d)
# MURMULINE_KEEP=1 keeps the sessions and files for a look afterwards.
if [[ -n ${MURMULINE_KEEP:-} ]]; then echo "keeping $work"; else trap 'rm -rf "$work"' EXIT; fi
export HOME=$work/home
mkdir -p "$HOME/.$format" "$HOME/.config/ardour7/scripts"
ln -s "$bundle" "$HOME/.$format/"

if [[ $format == vst3 ]]; then
    # ardour7-lua only reads the plug-in cache; the scanner fills it.
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")" \
        >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; echo "the VST3 scanner failed" >&2; exit 1; }
fi
# Ardour finds LV2 bundles in ~/.lv2 itself, with no cache. A value set through Ardour reaches
# the LV2's port when Ardour next runs it, and the plug-in saves its state from the values it
# has taken: the session is saved once the engine has run it for a while, except where saving
# at once is what is checked.
settle_ms=$([[ $format == lv2 ]] && echo 500 || echo 0)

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

# The calls: codec, voice processing, DTX, jitter.
calls=()
while IFS= read -r codec; do calls+=("$codec|Off|Off|0"); done < <("$renderer" codecs | awk -F'  +' 'NR > 2 { print $3 }')
calls+=("AMR-NB 12.2k|Aggressive|On|0" "Opus 24k|Standard|On|0" "Opus 8k|Standard|On|120" "G.722 64k|Off|Off|200")
[[ $format == lv2 && -z ${MURMULINE_CALLS:-} ]] && calls=("G.711 A-law|Off|Off" "AMR-NB 12.2k|Off|Off")
[[ -n ${MURMULINE_CALLS:-} && $MURMULINE_CALLS != all ]] && IFS=';' read -ra calls <<<"$MURMULINE_CALLS"

passed=0
failed=0
report() { if [[ $1 == 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }
# verdict STATUS WHAT: one check's PASS or FAIL line, counted.
verdict() { report "$1"; if [[ $1 == 0 ]]; then echo "PASS: $2"; else echo "FAIL: $2"; fi; }

# export_session NAME PROCESSOR PARAMETERS LINE CHANNELS [AUTOMATION]: makes a fresh session (a reused one
# has been seen to export silence), fills its region with the line, sets the export range to
# the line and exports it as 32-bit float; prints the processor's latency as Ardour reports it.
# Now and then ardour7-lua cannot make the plug-in, or ardour7-export aborts in the Lua delay:
# each try starts from a new session.
export_session() {
    local attempt
    for attempt in 1 2 3; do
        export_session_once "$@" && return 0
    done
    return 1
}

export_session_once() {
    local name=$1 processor=$2 parameters=$3 line=$4 channels=$5 automation=${6:-}
    local dir=$work/$name
    rm -rf "$dir"
    SESSION_DIR=$dir SESSION_NAME=$name LENGTH=$length PROCESSOR=$processor PARAMETERS=$parameters CHANNELS=$channels \
        FORMAT=${format^^} AUTOMATION=$automation SETTLE_MS=$settle_ms \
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

# The plug-in's parameters: strength 0 and mix 100 leave the decoded call alone. The VST3's by
# index, as Ardour's VST3 host numbers them, normalised 0 to 1: the codec (index 10) is the
# index over its steps, one fewer than the codecs `murmuline codecs` lists, the voice
# processing over its three. The LV2's by the names Ardour shows, which
# session.lua turns into Ardour's indices (it numbers every control port, the latency output
# too), in the ports' own values.
parameters_for() {
    local codec_index=$1 processing_index=$2 dtx=$3 packet_loss=${4:-$loss} jitter=${5:-0}
    if [[ $format == vst3 ]]; then
        python3 -c "print('1=0,4=1,10=%.6f,7=%.6f,8=%.6f,9=%d,11=%.6f' % ($codec_index / $codec_steps, $packet_loss / 30, $processing_index / 3, $dtx, $jitter / 200))"
    else
        echo "Strength=0,Mix=100,Codec=$codec_index,Packet Loss=$packet_loss,Voice Processing=$processing_index,DTX=$dtx,Jitter=$jitter"
    fi
}

processing_index() {
    case $1 in Off) echo 0 ;; Gentle) echo 1 ;; Standard) echo 2 ;; Aggressive) echo 3 ;; esac
}

codec_steps=$(( $("$renderer" codecs | awk -F'  +' 'NR > 1' | wc -l) - 1 ))

codec_index() {
    "$renderer" codecs | awk -v name="$1" -F'  +' '$3 == name { print $2 + 0 }'
}

# delay_export LATENCY LAYOUT START: the pure delay's export for a latency, track and line, made once.
delay_export() {
    local delay=delay_$1_$2_$3
    if [[ ! -s "$work/$delay.wav" ]]; then
        sed "s/^local length = 0$/local length = $1/" "$here/delay.lua" >"$HOME/.config/ardour7/scripts/delay.lua"
        # Ardour tells a Lua processor's latency only once it runs: the delay's is the one written.
        export_session "$delay" delay "" "$work/line_$2_$3.wav" "$([[ $2 == mono ]] && echo 1 || echo 2)" >/dev/null || return 1
    fi
    echo "$work/$delay.wav"
}

# LV2 only. check_values CASE SESSION PARAMETERS [ports]: each value set through Ardour is what
# Ardour shows, before the save and once loaded again, and what the session's port and (unless
# "ports") the plug-in's state hold, each listed.
check_values() {
    python3 "$here/session_files.py" values "$work/$2" "$2" "$work/$2.lua.log" "$3" "${4:-state}" >"$work/values.log"
    local result=$?
    cat "$work/values.log"
    local where="in the session file and in the plug-in's state"
    [[ ${4:-} == ports ]] && where="in the session file's ports"
    verdict $result "$1: the values set show in Ardour, $where"
}

# LV2 only. check_reload CASE SESSION: the session loaded by ardour7-lua and saved again keeps
# its ports, the plug-in's state and its automation, and exports the same file as before.
check_reload() {
    local name=$2
    python3 "$here/session_files.py" settings "$work/$name" "$name" >"$work/$name.settings" &&
    MODE=resave SESSION_DIR=$work/$name SESSION_NAME=$name PARAMETERS= \
        timeout 300 ardour7-lua "$here/session.lua" >"$work/$name.resave.log" 2>&1 &&
    python3 "$here/session_files.py" settings "$work/$name" "$name" >"$work/$name.resaved.settings" &&
    export_wav "$name" "reloaded_$name" || { cat "$work/$name.resave.log"; verdict 1 "$1: load and save the session again, export it"; return; }
    diff "$work/$name.settings" "$work/$name.resaved.settings" | sed 's/^/  /'
    local kept=${PIPESTATUS[0]}
    verdict "$kept" "$1: the session loaded and saved again keeps its ports, the plug-in's state and the automation ($(wc -l <"$work/$name.settings") values)"
    python3 "$here/session_files.py" identical "$work/$name.wav" "$work/reloaded_$name.wav"
    verdict $? "$1: the session loaded and saved again exports the same file"
}

table=("| Codec | Processing | DTX | Jitter | Track | Line | Latency | Host delivers from | Export = render from | Largest difference | Loss bursts | Second export identical | |"
       "|---|---|---|---|---|---|---|---|---|---|---|---|---|")

for call in "${calls[@]}"; do
    IFS='|' read -r codec processing dtx jitter <<<"$call"
    jitter=${jitter:-0}
    index=$(codec_index "$codec")
    dtx_on=$([[ $dtx == On ]] && echo 1 || echo 0)
    parameters=$(parameters_for "$index" "$(processing_index "$processing")" "$dtx_on" "$loss" "$jitter")

    for layout in mono stereo; do
        channels=$([[ $layout == mono ]] && echo 1 || echo 2)
        for start in start silence; do
            case="$codec, $processing, $dtx, $jitter, $layout, $start"
            slug=$(echo "${codec}_${processing}_${dtx}_${jitter}_${layout}_${start}" | tr -c 'A-Za-z0-9\n' '_')
            line=$work/line_${layout}_${start}.wav

            latency=$(export_session "plugin_$slug" murmuline "$parameters" "$line" "$channels") || { report 1; echo "FAIL: $case: export"; continue; }
            export_wav "plugin_$slug" "again_$slug" || { report 1; echo "FAIL: $case: second export"; continue; }

            # One pure delay per latency, track and line.
            delay=$(delay_export "$latency" "$layout" "$start") || { report 1; echo "FAIL: $case: delay export"; continue; }

            settings=(--codec "$codec" --voice-processing "$processing" --dtx "$dtx" --jitter "$jitter" --strength 0 --mix 100 --bits 32f --no-tail --quiet --force)
            "$renderer" render "$line" -o "$work/render_$slug.wav" --loss "$loss" "${settings[@]}" &&
            "$renderer" render "$line" -o "$work/clean_$slug.wav" --loss 0 "${settings[@]}" || { report 1; echo "FAIL: $case: render"; continue; }

            python3 "$here/session_files.py" compare "$case" "$latency" "$line" "$delay" \
                "$work/plugin_$slug.wav" "$work/again_$slug.wav" "$work/render_$slug.wav" "$work/clean_$slug.wav" >"$work/compare.log"
            result=$?
            head -n -1 "$work/compare.log"
            table+=("$(tail -n 1 "$work/compare.log")")
            report $result

            if [[ $format == lv2 ]]; then
                check_values "$case" "plugin_$slug" "$parameters"
                check_reload "$case" "plugin_$slug"
            fi
        done
    done
done

printf '%s\n' "${table[@]}"

if [[ $format == lv2 ]]; then
    # Values saved at once: a script (or a template) that sets the ports and saves before the
    # engine has run the plug-in again. Ardour hands a value to the plug-in's port only at the
    # next block, so the plug-in's state cannot hold it yet; the session's ports do, and on
    # loading the plug-in takes a port that differs from what it last took.
    parameters=$(parameters_for "$(codec_index "AMR-NB 12.2k")" 2 1)
    if SESSION_DIR=$work/at_once SESSION_NAME=at_once LENGTH=$length PROCESSOR=murmuline PARAMETERS=$parameters CHANNELS=1 \
           FORMAT=LV2 SETTLE_MS=0 timeout 300 ardour7-lua "$here/session.lua" >"$work/at_once.lua.log" 2>&1; then
        check_values "values saved at once" at_once "$parameters" ports
    else
        cat "$work/at_once.lua.log"
        verdict 1 "values saved at once: make the session"
    fi

    # Automation: Mix ramps from 100 to 40 between half a second and a second and a half, Codec
    # steps from G.711 A-law to AMR-NB 12.2k halfway; a clean call on a mono track.
    first_codec=$(codec_index "G.711 A-law") second_codec=$(codec_index "AMR-NB 12.2k")
    ramp_start=$((rate / 2)) ramp_end=$((rate * 3 / 2)) step=$((length / 2))
    parameters=$(parameters_for "$first_codec" 0 0 0)
    lanes="Mix=0:100/$ramp_start:100/$ramp_end:40;Codec=0:$first_codec/$step:$second_codec"
    line=$work/line_mono_start.wav
    settings=(--strength 0 --loss 0 --bits 32f --no-tail --quiet --force)
    if latency=$(export_session automation murmuline "$parameters" "$line" 1 "$lanes") &&
       export_wav automation again_automation && delay=$(delay_export "$latency" mono start) &&
       "$renderer" render "$line" -o "$work/automation_first.wav" --codec "$first_codec" --mix 100 "${settings[@]}" &&
       "$renderer" render "$line" -o "$work/automation_dry.wav" --codec "$first_codec" --mix 0 "${settings[@]}" &&
       "$renderer" render "$line" -o "$work/automation_second.wav" --codec "$second_codec" --mix 100 "${settings[@]}"; then
        python3 "$here/session_files.py" automation "$latency" "$line" "$delay" "$work/automation.wav" \
            "$work/automation_first.wav" "$work/automation_dry.wav" "$work/automation_second.wav" "$ramp_start,$ramp_end,100,40,$step"
        verdict $? "automation: the Mix ramp and the Codec step play back in the export"
        python3 "$here/session_files.py" identical "$work/automation.wav" "$work/again_automation.wav"
        verdict $? "automation: a second export of the session is the first"
        check_values "automation" automation "$parameters"
        check_reload "automation" automation
    else
        verdict 1 "automation: export or render"
    fi
fi

echo "$passed passed, $failed failed"
(( failed == 0 ))
