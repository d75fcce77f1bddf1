#!/usr/bin/env bash
# Loads the built LV2 bundle as users' hosts do: lilv and sord read its description, and
# jalv runs it on a private JACK server while a JACK client plays a signal through it and
# records what comes out, which must be what the command-line renderer makes of the same
# signal with the same saved state.
# Usage: lv2_host_test.sh BUNDLE URI RENDERER SUPPORT_TOOL LOOP_CLIENT
# MURMULINE_LV2_BUNDLE in the environment replaces BUNDLE, to test an installed copy.
# For a sanitizer build, MURMULINE_HOST_PRELOAD is preloaded into jalv (the plug-in needs the
# sanitizer runtime in the host process) and MURMULINE_HOST_LSAN_OPTIONS replaces jalv's
# LSAN_OPTIONS (the host's own leaks are not the plug-in's).
set -uo pipefail

bundle=${MURMULINE_LV2_BUNDLE:-$1}
uri=$2
renderer=$3
support=$4
loop=$5

rate=48000
period=256
host_name=murmuline_lv2
work=$(mktemp -d)
passed=0
failed=0
jackd_pid=""
jalv_pid=""

# Ends a process started here: politely first, by force if it lingers.
stop_process() {
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup() {
    exec 4>&-
    stop_process "$jalv_pid"
    stop_process "$jackd_pid"
    rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
expect() {
    local description=$1
    shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

finish() {
    echo "$passed passed, $failed failed"
    (( failed == 0 ))
    exit
}

export LV2_PATH
LV2_PATH=$(dirname "$bundle")

# --- The bundle's description --------------------------------------------------------

parses() { sordi "$1" >/dev/null 2>"$work/sordi.err" && ! grep -q . "$work/sordi.err" || { cat "$work/sordi.err"; false; }; }
for file in manifest.ttl dsp.ttl ui.ttl presets.ttl; do
    expect "$file is well-formed Turtle" parses "$bundle/$file"
done

expect "lilv finds exactly the one plug-in" test "$(lv2ls 2>/dev/null)" = "$uri"

lv2info "$uri" >"$work/info.txt" 2>&1
expect "lv2info names it Murmuline Effects" grep -qE '^\s*Name:\s+Murmuline Effects$' "$work/info.txt"
features() { sed -n "/$1 Features:/,/^\t[A-Z]/p" "$work/info.txt" | sed '$d' | grep -o 'http[^ ]*' | sort | tr '\n' ' '; }
expect "it requires no feature" test "$(features Required)" = ""
expect "it takes the host's URID map and block bound, and is hard real-time capable" test "$(features Optional)" \
    = "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength http://lv2plug.in/ns/ext/options#options http://lv2plug.in/ns/ext/urid#map http://lv2plug.in/ns/lv2core#hardRTCapable "

# Every port as lilv reads it, a fact a line: "INDEX KEY VALUE", and "INDEX point N = LABEL".
awk '
    /^\tPort [0-9]+:/ { port = $2; sub(":", "", port); next }
    port == "" { next }
    /^\t\t\t[-0-9.]+ = / { line = $0; sub(/^\t+/, "", line); print port " point " line; next }
    /^\t\t[A-Z][A-Za-z ]*:/ { key = $0; sub(/^\t+/, "", key); sub(/:.*/, "", key); gsub(/ /, "", key) }
    /^\t\t/ && key != "ScalePoints" { line = $0; sub(/^\t+([A-Z][A-Za-z ]*:)?[ \t]*/, "", line); if (line != "") print port " " key " " line }
' "$work/info.txt" >"$work/ports.txt"
port_facts() { grep "^$1 $2 " "$work/ports.txt" | cut -d' ' -f3- | sort | tr '\n' ';'; }

audio_ports=""
for port in 0 1 2 3; do audio_ports+="$(port_facts $port Symbol)"; done
expect "the audio ports are stereo in and stereo out, named as before" \
    test "$audio_ports" = "audio_in_1;audio_in_2;audio_out_1;audio_out_2;"
expect "the audio ports form the main input and output groups" \
    test "$(grep -c 'Group:.*murmuline-effects:input_group_1' "$work/info.txt")$(grep -c 'Group:.*murmuline-effects:output_group_1' "$work/info.txt")" = "22"
expect "it reports its latency on a port" grep -q 'Has latency:.*yes, reported by port 5' "$work/info.txt"
expect "the latency port is a control output" test "$(port_facts 5 Symbol)$(port_facts 5 Type)" \
    = "latency;http://lv2plug.in/ns/lv2core#ControlPort;http://lv2plug.in/ns/lv2core#OutputPort;"
expect "the control port takes the host's transport" test "$(port_facts 4 Symbol)$(port_facts 4 Designation)" \
    = "control;http://lv2plug.in/ns/lv2core#control;"

# The twelve parameters are input control ports, in host order, with their ranges and defaults.
lv2=http://lv2plug.in/ns/lv2core
port=6
while IFS=, read -r symbol name minimum maximum default properties; do
    actual="$(port_facts $port Symbol)$(port_facts $port Name)$(port_facts $port Minimum)$(port_facts $port Maximum)$(port_facts $port Default)$(port_facts $port Properties)"
    wanted="$symbol;$name;$minimum.000000;$maximum.000000;$default.000000;"
    for property in $properties; do wanted+="$lv2#$property;"; done
    expect "port $port is $name ($symbol): $minimum to $maximum, default $default${properties:+, $properties}" test "$actual" = "$wanted"
    expect "port $port is an input control port" test "$(port_facts $port Type)" = "$lv2#ControlPort;$lv2#InputPort;"
    port=$((port + 1))
done <<'EOF'
style,Style,0,19,0,enumeration integer
strength,Strength,0,100,100,
lofi,Lo-Fi,0,100,0,
input,Input,-24,24,0,
mix,Mix,0,100,100,
output,Output,-24,24,0,
codec,Codec (earlier sessions),0,10,0,enumeration integer
packetLoss,Packet Loss,0,30,0,
voiceProcessing,Voice Processing,0,3,0,enumeration integer
dtx,DTX,0,1,0,integer toggled
callCodec,Codec,0,16,0,enumeration integer
jitter,Jitter,0,200,0,
EOF

# A list's labels sit at the values the plug-in takes for them: the choice's index.
points() { grep "^$1 point " "$work/ports.txt" | cut -d' ' -f3- | sort -n | tr '\n' ';'; }
earlier_codecs='0 = "Off";1 = "G.711 A-law";2 = "G.711 u-law";3 = "GSM full rate";4 = "AMR-NB 12.2k";5 = "AMR-NB 4.75k";6 = "AMR-WB 12.65k";7 = "Opus 24k";8 = "Opus 8k";9 = "Bluetooth mSBC";10 = "Codec 2 1200";'
expect "every codec is a scale point at its index" test "$(points 16)" \
    = "$earlier_codecs"'11 = "G.722 64k";12 = "G.726 32k";13 = "G.729A 8k";14 = "Speex wideband";15 = "LC3 32k";16 = "LPC-10 2400";'
expect "the earlier codec port lists the first eleven" test "$(points 12)" = "$earlier_codecs"
expect "every voice-processing step is a scale point at its index" test "$(points 14)" \
    = '0 = "Off";1 = "Gentle";2 = "Standard";3 = "Aggressive";'
expect "every style is a scale point, 0 to 19" test "$(points 6 | tr ';' '\n' | cut -d' ' -f1 | tr '\n' ' ')" \
    = "$(seq -s ' ' 0 19) "

# The factory scenes are the presets, by name.
sed -n '/^\tPresets:/,/^$/p' "$work/info.txt" | sed 's/^\tPresets: *//; s/^[[:space:]]*//' | grep . | sort >"$work/presets.txt"
# The renderer's table: an index, then the name and its description, two spaces or more apart.
"$renderer" scenes 2>/dev/null | sed -n '2,/^$/p' | sed -nE 's/^ *[0-9]+  (.*[^ ])  +.*$/\1/p' | sort >"$work/scenes.txt"
expect "the presets are the factory scenes" test "$(cat "$work/presets.txt")" = "$(cat "$work/scenes.txt")"
expect "the factory scenes are listed" test -s "$work/scenes.txt"

# sord_validate checks every property against the LV2 vocabularies; that it does not infer
# an lv2:Plugin to be a doap:Project is all it may say.
mapfile -t vocabularies < <(find /usr/lib/lv2 -name '*.ttl')
sord_validate -l "${vocabularies[@]}" "file://$bundle/manifest.ttl" "file://$bundle/dsp.ttl" "file://$bundle/ui.ttl" \
    "file://$bundle/presets.ttl" >"$work/validate.txt" 2>&1
tr '\n' ' ' <"$work/validate.txt" | sed 's/error: /\nerror: /g' | grep '^error:' | sed 's/[[:space:]]\+/ /g; s/ $//' \
    | grep -vF -e "Subject not in domain <http://usefulinc.com/ns/doap#Project> $uri http://usefulinc.com/ns/doap#maintainer" \
    >"$work/unexpected.txt"
if [[ -s "$work/unexpected.txt" ]]; then
    cat "$work/unexpected.txt"
    fail "sord_validate finds nothing wrong"
else
    pass "sord_validate finds nothing wrong"
fi

# --- The plug-in running in jalv ------------------------------------------------------

export JACK_DEFAULT_SERVER="murmuline-test-$$"
export JACK_NO_AUDIO_RESERVATION=1

timeout 300 jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p "$period" >"$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! timeout 15 jack_wait --wait --timeout 10 >/dev/null 2>&1; then
    cat "$work/jackd.log"
    fail "a JACK server with the dummy backend starts"
    finish
fi
pass "a JACK server with the dummy backend starts"

# Runs jalv, on the given state directory if one is given; jalv reads commands from standard
# input until it ends, so a FIFO held open here keeps it running until the run is over.
start_jalv() {
    local state=${1:-}
    rm -f "$work/jalv.in"
    mkfifo "$work/jalv.in"
    timeout 120 env ${MURMULINE_HOST_PRELOAD:+LD_PRELOAD="$MURMULINE_HOST_PRELOAD"} \
        ${MURMULINE_HOST_LSAN_OPTIONS:+LSAN_OPTIONS="$MURMULINE_HOST_LSAN_OPTIONS"} \
        stdbuf -oL jalv -x -n "$host_name" ${state:+-l "$state"} "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    exec 4>"$work/jalv.in"
    for _ in $(seq 100); do
        timeout 5 jack_lsp "$host_name:audio_out_2" 2>/dev/null | grep -q . && return 0
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/jalv.log"
    stop_jalv
    return 1
}

# Closing its input lets jalv shut the plug-in down the way it always does.
stop_jalv() {
    exec 4>&-
    local status=0
    for _ in $(seq 100); do
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$jalv_pid" 2>/dev/null; then
        stop_process "$jalv_pid"
        status=1
    else
        wait "$jalv_pid" || status=$?
    fi
    jalv_pid=""
    return "$status"
}

play_through_jalv() {
    local recording=$1
    shift
    timeout 90 "$loop" "$@" "$work/signal.wav" "$recording" \
        --to "$host_name:audio_in_1" "$host_name:audio_in_2" \
        --from "$host_name:audio_out_1" "$host_name:audio_out_2"
}

# Renders the signal at a setting, in JACK's block size, and saves that setting as the
# plug-in saves its state; the state is then wrapped for jalv.
render() {
    local name=$1
    shift
    "$renderer" render "$work/signal.wav" -o "$work/$name.wav" --bits 32f --block "$period" --no-tail --quiet \
        --save-state "$work/$name.state" "$@" \
        && "$support" state "$work/$name" "$work/$name.state"
}

"$support" signal "$work/signal.wav" "$rate" 3

# A deterministic setting (no lo-fi) with every other parameter away from its default.
# The style has an impulse response, so the restore also makes the plug-in load one.
expect "the renderer renders the deterministic setting" \
    render reference --style 9 --strength 80 --lofi 0 --input -3 --mix 70 --output 2.5
expect "the renderer renders the default setting" render default

if start_jalv "$work/reference"; then
    pass "jalv loads the bundle with a saved state"
    # Freewheeling keeps a busy machine from dropping cycles, so every sample is compared.
    expect "a signal plays through jalv and is recorded" play_through_jalv "$work/recorded.wav" --settle 2 --freewheel
    expect "jalv closes the plug-in cleanly" stop_jalv
    grep -v '^>\? *$' "$work/jalv.log" | sed 's/^/    jalv: /'

    expect "the recording matches the renderer's output for the saved setting" \
        "$support" compare "$work/reference.wav" "$work/recorded.wav" -100
    if "$support" compare "$work/default.wav" "$work/recorded.wav" -20; then
        fail "the recording differs from the default setting, so the saved state took effect"
    else
        pass "the recording differs from the default setting, so the saved state took effect"
    fi
else
    fail "jalv loads the bundle with a saved state"
fi

# jalv's console shows the controls with their values and sets them by symbol or index, as a
# user would type them; what then plays is the renderer's output for the same values.
expect "the renderer renders a setting made of controls" render controls --mix 60 --strength 80 --output -3 --style 3
if start_jalv; then
    echo controls >&4
    # jalv lists the controls as it starts, and again for the command.
    for _ in $(seq 50); do (( $(grep -c '^dtx = ' "$work/jalv.log") >= 2 )) && break; sleep 0.1; done
    expect "jalv lists the controls at their defaults" \
        test "$(sed 's/^> //' "$work/jalv.log" | grep -E '^(style|strength|mix|codec|voiceProcessing) = ' | tail -5 | tr '\n' ';')" \
        = "style = 0.000000;strength = 100.000000;mix = 100.000000;codec = 0.000000;voiceProcessing = 0.000000;"
    # No codec: one switched on mid-stream cuts its packets from that moment, not from the
    # signal's first sample as a render does. An equaliser style: a response loads on a
    # background thread, which freewheeling outruns.
    printf 'set mix 60\nstrength = 80\nset output -3\nset 6 3\n' >&4
    # The console hands the values to the audio thread within a cycle; freewheeling would not
    # wait for that, so a moment goes by first.
    sleep 1
    expect "a signal plays through the controls jalv set" play_through_jalv "$work/controls-recorded.wav" --settle 2 --freewheel
    expect "jalv closes the plug-in cleanly after setting controls" stop_jalv
    expect "the recording matches the renderer's output for the controls' values" \
        "$support" compare "$work/controls.wav" "$work/controls-recorded.wav" -100
else
    fail "jalv loads the bundle without a state"
fi

# Lo-fi is random, so at a lo-fi setting the sound can only be checked for sanity. This run
# stays in real time, as a user listening would.
expect "the renderer renders a lo-fi setting" render lofi --style 13 --lofi 60 --input 6
if start_jalv "$work/lofi"; then
    expect "a lo-fi setting plays in real time" play_through_jalv "$work/lofi-recorded.wav" --settle 1
    expect "jalv closes the plug-in cleanly after the real-time run" stop_jalv
    expect "the lo-fi recording is finite and audible" "$support" check "$work/lofi-recorded.wav"
else
    fail "jalv loads the bundle with a lo-fi state"
fi

finish
