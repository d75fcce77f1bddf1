#!/usr/bin/env bash
# Sessions saved with an earlier build keep their codec. Ardour 7 (Debian's package, headless)
# makes and saves a session with the earlier build's VST3: Codec on AMR-WB, and an automation
# lane stepping it through three more codecs; the earlier build exports it. Then this build's VST3
# takes the earlier one's place and the same session, as saved, is exported again. In each
# export each second must sound as the codec the lane gives it: of the line rendered through
# each codec of the list of eleven, that codec's render is the most alike, away from the steps.
# (Two exports of a session that steps a VST3's parameter by automation are not the same
# twice in Ardour, with either build: the step lands a block earlier or later.) It also prints
# what the session file holds for the codec: Ardour stores a VST3's values and automation
# normalised over the list's length.
# Not part of the regular suite: it needs Ardour, sox and an earlier build.
# Usage: tests/hosts/ardour/saved_sessions.sh EARLIER_VST3_BUNDLE [BUILD_DIR]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
earlier=${1:?usage: saved_sessions.sh EARLIER_VST3_BUNDLE [BUILD_DIR]}
build=${2:-$root/build}
current="$build/Murmuline_artefacts/Release/VST3/Murmuline Effects.vst3"
renderer=$build/cli/murmuline
rate=48000
seconds=4
length=$((rate * seconds))

for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install ardour sox python3" >&2; exit 2; }
done
[[ -d "$earlier" && -d "$current" ]] || { echo "no VST3 bundle at $earlier or $current" >&2; exit 2; }

work=$(mktemp -d)
if [[ -n ${MURMULINE_KEEP:-} ]]; then echo "keeping $work"; else trap 'rm -rf "$work"' EXIT; fi
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7"

# use_bundle PATH: the VST3 Ardour finds from now on, scanned into its cache.
use_bundle() {
    rm -f "$HOME/.vst3/Murmuline Effects.vst3"
    ln -s "$1" "$HOME/.vst3/Murmuline Effects.vst3"
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Murmuline Effects.vst3" \
        >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; echo "the VST3 scanner failed" >&2; exit 1; }
}

# export_wav OUTPUT: the session exported into $work/OUTPUT.wav as 32-bit float.
export_wav() {
    local attempt
    for attempt in 1 2 3; do
        rm -f "$work/$1.wav"
        timeout 300 ardour7-export -b float -o "$work/$1.wav" "$work/kept" kept >"$work/$1.export.log" 2>&1 &&
            [[ -s "$work/$1.wav" ]] && return 0
    done
    cat "$work/$1.export.log" >&2
    return 1
}

# The project's speech sample over quiet noise, mono.
sox "$root/resources/demo/speech.wav" -r "$rate" -c 1 -b 32 -e floating-point "$work/speech.wav" trim 0 "$seconds" pad 0 "$seconds" trim 0 "$seconds"
sox -n -r "$rate" -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$seconds" whitenoise vol 0.01
sox -m "$work/speech.wav" "$work/noise.wav" -b 32 -e floating-point "$work/line.wav"

# Ardour's VST3 index 6 is the codec of the list of eleven, normalised over its ten steps:
# AMR-WB 12.65k is 0.6. The lane steps to GSM full rate (0.3), AMR-NB 12.2k (0.4) and
# Bluetooth mSBC (0.9) each second, a stepped lane: codecs that no other of the eleven sounds
# like. Strength 0 and mix 100 leave the decoded call alone.
use_bundle "$earlier"
SESSION_DIR=$work/kept SESSION_NAME=kept LENGTH=$length PROCESSOR=murmuline CHANNELS=1 FORMAT=VST3 \
    PARAMETERS="1=0,4=1,6=0.6" AUTOMATION="6=0:0.6/48000:0.3/96000:0.4/144000:0.9" STEPPED_LANES=6 \
    timeout 300 ardour7-lua "$here/session.lua" >"$work/kept.lua.log" 2>&1
source=$(sed -n 's/^source=//p' "$work/kept.lua.log")
[[ -n "$source" ]] || { cat "$work/kept.lua.log"; echo "the session could not be made" >&2; exit 1; }
python3 "$here/session_files.py" fill "$source" "$work/line.wav" 0 &&
    python3 "$here/session_files.py" range "$work/kept/kept.ardour" "$length" || exit 1

echo "What the session file holds for the codec (Ardour's values for the VST3, normalised):"
python3 - "$work/kept/kept.ardour" <<'EOF'
import sys
import xml.etree.ElementTree as ElementTree
for controllable in ElementTree.parse(sys.argv[1]).iter("Controllable"):
    if controllable.get("parameter") == "6":
        print(f"  value {controllable.get('value')}")
for automation in ElementTree.parse(sys.argv[1]).iter("AutomationList"):
    if automation.get("automation-id") == "parameter-6":
        for events in automation.iter("events"):
            print(f"  automation lane (time, value): {' '.join(events.text.split())}")
EOF

export_wav earlier || exit 1
use_bundle "$current"
export_wav current || exit 1

# The line through each codec of the list of eleven, as 32-bit float.
for codec in $(seq 1 10); do
    "$renderer" render "$work/line.wav" -o "$work/codec$codec.wav" --codec "$codec" --strength 0 --mix 100 -q &&
        sox "$work/codec$codec.wav" -b 32 -e floating-point "$work/codec${codec}_float.wav" || exit 1
done

python3 - "$work" "$here" "$renderer" <<'EOF'
import math
import subprocess
import sys
work, here, renderer = sys.argv[1:4]
sys.path.insert(0, here)
from session_files import read_float_wav

names = {}
for row in subprocess.run([renderer, "codecs"], capture_output=True, text=True, check=True).stdout.splitlines()[2:12]:
    cells = [cell.strip() for cell in row.split("  ") if cell.strip()]
    names[int(cells[0])] = cells[1]
lane = [6, 3, 4, 9]
renders = {codec: read_float_wav(f"{work}/codec{codec}_float.wav")[0] for codec in names}


def correlation(a, b):
    return sum(x * y for x, y in zip(a, b)) / math.sqrt(sum(x * x for x in a) * sum(y * y for y in b) or 1.0)


# How alike two stretches are at the lag that suits them best: a change of codec changes the
# latency, which Ardour does not follow within an export. The lag is found on every eighth
# sample first, then to the sample.
def likeness(export, render, start, end, reach=2304):
    piece = export[start:end]
    coarse = max(range(-reach, reach + 1, 8), key=lambda lag: correlation(piece[::8], render[start + lag:end + lag:8]))
    return max(correlation(piece, render[start + lag:end + lag]) for lag in range(coarse - 8, coarse + 9))


failed = False
for build in ("earlier", "current"):
    export = read_float_wav(f"{work}/{build}.wav")[0]
    heard = []
    for second, wanted in enumerate(lane):
        start, end = second * 48000 + 19200, second * 48000 + 45600
        scores = {codec: likeness(export, render, start, end) for codec, render in renders.items()}
        nearest = max(scores, key=scores.get)
        heard.append(nearest)
        print(f"  {build} build, second {second + 1}: nearest {names[nearest]} (correlation {scores[nearest]:.4f}; "
              f"next {sorted(scores.values())[-2]:.4f})")
    failed = failed or heard != lane
    print(f"{'PASS' if heard == lane else 'FAIL'}: the {build} build's export plays {', '.join(names[c] for c in heard)}")
sys.exit(1 if failed else 0)
EOF
