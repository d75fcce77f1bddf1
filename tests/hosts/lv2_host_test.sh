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
for file in manifest.ttl dsp.ttl ui.ttl; do
    expect "$file is well-formed Turtle" parses "$bundle/$file"
done

expect "lilv finds exactly the one plug-in" test "$(lv2ls 2>/dev/null)" = "$uri"

lv2info "$uri" >"$work/info.txt" 2>&1
expect "lv2info names it Murmuline Effects" grep -qE '^\s*Name:\s+Murmuline Effects$' "$work/info.txt"
features() { sed -n "/$1 Features:/,/^\t[A-Z]/p" "$work/info.txt" | sed '$d' | grep -o 'http[^ ]*' | sort | tr '\n' ' '; }
expect "it requires only the features JUCE's wrapper needs" test "$(features Required)" \
    = "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength http://lv2plug.in/ns/ext/options#options http://lv2plug.in/ns/ext/urid#map "
expect "it declares itself hard real-time capable" test "$(features Optional)" = "http://lv2plug.in/ns/lv2core#hardRTCapable "

# Port index, direction and symbol of every audio port, as lilv reads them.
audio_ports=$(awk '
    /^\tPort [0-9]+:/ { port = $2; sub(":", "", port); audio = 0; direction = "" }
    /lv2core#AudioPort/ { audio = 1 }
    /lv2core#InputPort/ { direction = "in" }
    /lv2core#OutputPort/ { direction = "out" }
    /Symbol:/ { if (audio) print port, direction, $2 }
' "$work/info.txt" | tr '\n' ';')
# JUCE's LV2 wrapper publishes the default layout only: stereo in and out.
expect "the audio ports are stereo in and stereo out" \
    test "$audio_ports" = "0 in audio_in_1;1 in audio_in_2;2 out audio_out_1;3 out audio_out_2;"
expect "the audio ports form the main input and output groups" \
    test "$(grep -c 'Group:.*murmuline-effects:input_group_1' "$work/info.txt")$(grep -c 'Group:.*murmuline-effects:output_group_1' "$work/info.txt")" = "22"
expect "it reports its latency on a port" grep -q 'Has latency:.*yes' "$work/info.txt"

# The parameters are patch parameters, which lv2info does not list: read the triples.
sordi -o ntriples "$bundle/dsp.ttl" "file://$bundle/dsp.ttl" >"$work/dsp.nt" 2>/dev/null
parameter_fact() {
    local symbol=$1 predicate=$2
    grep -F "<$uri:$symbol> <$predicate>" "$work/dsp.nt" | sed -E 's/^<[^>]*> <[^>]*> //; s/ \.$//'
}
lv2=http://lv2plug.in/ns/lv2core
integer='^^<http://www.w3.org/2001/XMLSchema#integer>'
expect "exactly ten parameters are declared" \
    test "$(grep -cF "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <$lv2#Parameter>" "$work/dsp.nt")" = 10
while IFS=, read -r symbol label minimum maximum default; do
    actual="$(parameter_fact "$symbol" http://www.w3.org/2000/01/rdf-schema#label)"
    actual+=" $(parameter_fact "$symbol" http://www.w3.org/2000/01/rdf-schema#range)"
    actual+=" $(parameter_fact "$symbol" "$lv2#minimum") $(parameter_fact "$symbol" "$lv2#maximum") $(parameter_fact "$symbol" "$lv2#default")"
    wanted="\"$label\" <http://lv2plug.in/ns/ext/atom#Float> \"$minimum\"$integer \"$maximum\"$integer \"$default\"$integer"
    expect "parameter $symbol: label $label, range $minimum to $maximum, default $default" test "$actual" = "$wanted"
    expect "parameter $symbol is readable and writable" \
        test "$(grep -F "<$uri:$symbol> ." "$work/dsp.nt" | grep -cE "^<$uri> <http://lv2plug.in/ns/ext/patch#(readable|writable)>")" = 2
done <<'EOF'
style,Style,0,19,0
strength,Strength,0,100,100
lofi,Lo-Fi,0,100,0
input,Input,-24,24,0
mix,Mix,0,100,100
output,Output,-24,24,0
codec,Codec,0,10,0
packetLoss,Packet Loss,0,30,0
voiceProcessing,Voice Processing,0,3,0
dtx,DTX,0,1,0
EOF
# The choices are scale points, by name.
for choice in codec voiceProcessing dtx; do
    expect "$choice is an enumeration" \
        test "$(grep -cF "<$uri:$choice> <$lv2#portProperty> <$lv2#enumeration>" "$work/dsp.nt")" = 1
done
for name in "Off" "G.711 A-law" "G.711 u-law" "GSM full rate" "AMR-NB 12.2k" "AMR-NB 4.75k" "AMR-WB 12.65k" \
            "Opus 24k" "Opus 8k" "Bluetooth mSBC" "Codec 2 1200" "Gentle" "Standard" "Aggressive" "On"; do
    expect "a choice offers $name" grep -qF "<http://www.w3.org/2000/01/rdf-schema#label> \"$name\"" "$work/dsp.nt"
done

# sord_validate checks every property against the LV2 vocabularies. JUCE 7.0.5's Turtle
# writer is known to trip it in ways no host minds, so exactly these are tolerated: the
# validator does not infer that an lv2:Plugin is a doap:Project; the UI lists ui:noUserResize
# as extension data and opts:interface as a feature; the program preset uses an unlabelled
# private property; a choice parameter is marked an enumeration with a port's property.
mapfile -t vocabularies < <(find /usr/lib/lv2 -name '*.ttl')
sord_validate -l "${vocabularies[@]}" "file://$bundle/manifest.ttl" "file://$bundle/dsp.ttl" "file://$bundle/ui.ttl" \
    >"$work/validate.txt" 2>&1
tr '\n' ' ' <"$work/validate.txt" | sed 's/error: /\nerror: /g' | grep '^error:' | sed 's/[[:space:]]\+/ /g; s/ $//' \
    | grep -vF \
        -e "Subject not in domain <http://usefulinc.com/ns/doap#Project> $uri http://usefulinc.com/ns/doap#maintainer" \
        -e "Subject not in domain <http://usefulinc.com/ns/doap#Project> $uri http://usefulinc.com/ns/doap#release" \
        -e "Object not in range <$lv2#ExtensionData> $uri:UI $lv2#extensionData http://lv2plug.in/ns/extensions/ui#noUserResize" \
        -e "Object not in range <$lv2#Feature> $uri:UI $lv2#optionalFeature http://lv2plug.in/ns/ext/options#interface" \
        -e "Property <$uri:Program> has no label" \
        -e "Subject not in domain <$lv2#Port> $uri:codec $lv2#portProperty $lv2#enumeration" \
        -e "Subject not in domain <$lv2#Port> $uri:voiceProcessing $lv2#portProperty $lv2#enumeration" \
        -e "Subject not in domain <$lv2#Port> $uri:dtx $lv2#portProperty $lv2#enumeration" \
    | grep -vE "^error: Use of undefined property [^ ]+ ${uri//./\\.}:Program 0$" \
    >"$work/unexpected.txt"
if [[ -s "$work/unexpected.txt" ]]; then
    cat "$work/unexpected.txt"
    fail "sord_validate finds nothing beyond the known wrapper quirks"
else
    pass "sord_validate finds nothing beyond the known wrapper quirks"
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

# Runs jalv on the given state directory; jalv reads commands from standard input until it
# ends, so a FIFO held open here keeps it running until the run is over.
start_jalv() {
    local state=$1
    rm -f "$work/jalv.in"
    mkfifo "$work/jalv.in"
    timeout 120 env ${MURMULINE_HOST_PRELOAD:+LD_PRELOAD="$MURMULINE_HOST_PRELOAD"} \
        ${MURMULINE_HOST_LSAN_OPTIONS:+LSAN_OPTIONS="$MURMULINE_HOST_LSAN_OPTIONS"} \
        jalv -x -n "$host_name" -l "$state" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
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
