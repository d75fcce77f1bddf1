#!/usr/bin/env bash
# The LV2 bundle in Audacity (Debian's 3.2.4), as a user applies an effect: Audacity, headless
# on a private X display with a window manager and a private HOME, finds the plug-in through
# LV2_PATH, lists it among its commands, and applies it over mod-script-pipe to a stereo clip
# with a codec set (G.711 A-law, then AMR-NB 12.2k, each with style 9 and mix 60); each
# 32-bit float export is compared with `murmuline render` of the same clip and settings: how
# far it lies behind the render (whether Audacity compensates the plug-in's latency), whether
# it is the render sample for sample, and from when on it is.
# Not part of the regular suite: it needs audacity, xvfb, openbox and lilv-utils.
# Usage: tests/hosts/audacity/check.sh BUNDLE_DIR RENDERER SUPPORT_TOOL
#   e.g. check.sh "build/Murmuline_artefacts/Release/LV2/Murmuline Effects.lv2" \
#                 build/cli/murmuline build/tests/hosts/murmuline_lv2_host_support
# MURMULINE_KEEP=1 keeps the work folder (exports, renders, Audacity's configuration and log).
#
# What Audacity 3.2.4 makes this do:
# - A plug-in it has not seen is scanned at start-up by child processes that load
#   mod-script-pipe too and make its FIFOs anew, leaving the main process's pipe dead: a
#   first start registers the plug-in, a second one is scripted.
# - It drops an LV2 effect's parameters given on a script command (GetInfo lists none), but
#   loads a user preset named on it: the settings go in as user presets in pluginsettings.cfg.
# - Applying an effect, it sends an LV2 plug-in "playing at frame 0" before every block of
#   8192 samples; the plug-in takes a position repeated block after block for no jump.
set -uo pipefail

(( $# == 3 )) || { sed -n '10,12p' "$0" >&2; exit 2; }
bundle=$(cd "$1" && pwd) || exit 2
renderer=$2
support=$3
here=$(cd "$(dirname "$0")" && pwd)
driver=$here/audacity.py

for tool in Xvfb openbox xprop audacity lv2ls lv2info python3 setsid timeout; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install audacity xvfb openbox x11-utils lilv-utils" >&2; exit 2; }
done
[[ -x $renderer && -x $support ]] || { echo "no renderer or support tool: build first" >&2; exit 2; }
# The pipe's FIFOs are named by user alone: another Audacity of this user would take them.
if pgrep -u "$UID" -x audacity >/dev/null; then
    echo "an Audacity of this user is running; its script pipe would clash" >&2
    exit 2
fi

work=$(mktemp -d)
groups=()
# Every process started here leads a process group of its own, ended as a whole.
stop_group() {
    kill -TERM -- "-$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 -- "-$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL -- "-$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}
cleanup() {
    for (( i = ${#groups[@]} - 1; i >= 0; i-- )); do stop_group "${groups[i]}"; done
    rm -f /tmp/audacity_script_pipe.{to,from}."$UID"
    if [[ -n ${MURMULINE_KEEP:-} ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start LOG COMMAND...
start() { local log=$1; shift; setsid "$@" >>"$work/$log.log" 2>&1 & groups+=("$!"); }
wait_for() { local seconds=$1; shift; for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done; return 1; }

: >"$work/results"
check() { echo "$1" | tee -a "$work/results"; }
pass() { check "PASS: $1"; }
fail() { check "FAIL: $1"; }
finish() {
    local passed failed
    passed=$(grep -c '^PASS' "$work/results")
    failed=$(grep -c '^FAIL' "$work/results")
    echo "$passed passed, $failed failed"
    (( failed == 0 ))
    exit
}

# --- The plug-in, the clip and the renders ---------------------------------------------------

export LV2_PATH
LV2_PATH=$(dirname "$bundle")
uri=$(lv2ls 2>/dev/null)
[[ -n $uri && $uri != *$'\n'* ]] || { echo "lilv finds no single plug-in in $LV2_PATH: $uri" >&2; exit 2; }
lv2info "$uri" >"$work/lv2info.txt" 2>&1
binary=$(find "$bundle" -maxdepth 1 -name '*.so' | head -n 1)
binary_sum=$(md5sum <"$binary")

"$support" signal "$work/clip.wav" 48000 4 || { echo "cannot make the clip" >&2; exit 1; }
# name | codec | the ports' values | the renderer's flags
cases=("g711|G.711 A-law|codec:1,mix:60,style:9|--codec 1 --mix 60 --style 9"
       "amr|AMR-NB 12.2k|codec:4,mix:60,style:9|--codec 4 --mix 60 --style 9")
presets=()
for case in "${cases[@]}"; do
    IFS='|' read -r name _ ports flags <<<"$case"
    # shellcheck disable=SC2086
    "$renderer" render "$work/clip.wav" -o "$work/render_$name.wav" $flags --bits 32f --no-tail --quiet \
        || { echo "the renderer failed on $flags" >&2; exit 1; }
    presets+=("$name=$ports")
done

# --- A private X display, HOME and Audacity configuration ------------------------------------

start Xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display"
wait_for 15 test -s "$work/display" || { cat "$work/Xvfb.log"; echo "Xvfb does not start" >&2; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
       XDG_CACHE_HOME=$work/home/.cache
config=$XDG_CONFIG_HOME/audacity
mkdir -p "$config"
# Without a window manager Audacity's windows die of BadAtom.
start openbox openbox
wait_for 15 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' \
    || { cat "$work/openbox.log"; echo "openbox does not start" >&2; exit 1; }

module=/usr/lib/audacity/modules/mod-script-pipe.so
# A fresh audacity.cfg for every start: the script pipe enabled as if the user had said yes,
# no splash or metadata dialog, projects in the work folder, WAV exported as 32-bit float.
start_audacity() {
    rm -rf "$work/projects" /tmp/audacity_script_pipe.{to,from}."$UID"
    mkdir -p "$work/projects"
    cat >"$config/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
[AudioFiles]
ShowId3Dialog=0
[Directories]
TempDir=$work/projects
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
EOF
    start audacity timeout -k 10 300 audacity
    audacity_group=${groups[-1]}
}
stop_audacity() { stop_group "$audacity_group"; }

# --- First start: Audacity scans the bundle ------------------------------------------------

start_audacity
scanned() {
    python3 "$driver" registry "$config" "$uri" >"$work/registry.txt" &&
        ! pgrep -g "$audacity_group" -f -- '--host' >/dev/null
}
if ! wait_for 120 scanned; then
    fail "Audacity's scan registers the plug-in"
    grep -v -e Gdk-CRITICAL -e '^$' "$work/audacity.log" | tail -n 20
    finish
fi
stop_audacity
field() { sed -n "s/^$1=//p" "$work/registry.txt"; }
if [[ $(field Valid)$(field Enabled) == 11 ]]; then
    pass "Audacity's scan registers \"$(field Name)\" by $(field Vendor) as a valid, enabled $(field EffectType) effect"
else
    fail "Audacity's scan registers the plug-in as valid and enabled: $(tr '\n' ' ' <"$work/registry.txt")"
    finish
fi

# --- Second start: Audacity applies the effect -----------------------------------------------

python3 "$driver" presets "$config" "$work/lv2info.txt" "$uri" "${presets[@]}" || { fail "the user presets are written"; finish; }
start_audacity
python3 "$driver" session "$work" "$work/clip.wav" "${presets[@]%%=*}" | tee -a "$work/results"
(( PIPESTATUS[0] == 0 )) || fail "the scripted session ends as it should"
stop_audacity

for case in "${cases[@]}"; do
    IFS='|' read -r name codec _ _ <<<"$case"
    [[ -s $work/$name.wav ]] || { fail "$codec: Audacity exports the clip"; continue; }
    python3 "$driver" align "$work/render_$name.wav" "$work/$name.wav" "$work/render_${name}_cut.wav" \
        "$work/${name}_cut.wav" >"$work/align.txt" || { cat "$work/align.txt"; fail "$codec: the export lines up with the render"; continue; }
    lag=$(sed -n 's/^lag=//p' "$work/align.txt")
    settled=$(sed -n 's/^settled=//p' "$work/align.txt")
    if (( lag == 0 )); then
        echo "INFO: $codec: the export lines up with the render: Audacity compensates the plug-in's latency"
    elif (( lag > 0 )); then
        echo "INFO: $codec: the export is $lag samples ($(( lag * 1000 / 48000 )) ms) behind the render:" \
             "Audacity does not compensate the plug-in's latency"
    else
        echo "INFO: $codec: the export is $(( -lag )) samples ahead of the render: Audacity compensates too much"
    fi
    echo "INFO: $codec: the export is within -100 dB of the render in every 20 ms from" \
         "$([[ $settled == never ]] && echo "no time on" || echo "$settled s on") (of 4 s)"
    if "$support" compare "$work/render_${name}_cut.wav" "$work/${name}_cut.wav" -100 >"$work/compare.txt"; then
        pass "$codec: the export, moved by $lag samples, is the render sample for sample: $(tail -n 1 "$work/compare.txt")"
    else
        fail "$codec: the export, moved by $lag samples, is the render sample for sample: $(tail -n 1 "$work/compare.txt")"
    fi
done

if [[ $(md5sum <"$binary") == "$binary_sum" ]]; then
    pass "the plug-in's binary stayed the same during the check"
else
    fail "the plug-in's binary stayed the same during the check (it was rebuilt meanwhile)"
fi
finish
