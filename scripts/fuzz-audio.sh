#!/usr/bin/env bash
# Mutation fuzzing of murmuline's reading of audio files: zzuf flips bits in seed files of
# every format the renderer reads (Ogg mutants get their page checksums recomputed, so that
# they reach the decoder), and batches of mutants are rendered. A finding is the renderer
# killed by a signal, a render still running after its time limit, more error lines than
# files, an exit status other than 0 or 1, or a temporary file left behind; the batch that
# showed it is kept in BUILD_DIR/audio-findings/.
#   scripts/fuzz-audio.sh [seconds] [build dir]     (default 60 s, build/)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build_dir=${2:-build}
tool="$build_dir/cli/murmuline"
findings="$build_dir/audio-findings"
batch=40
ratio=${FUZZ_RATIO:-0.004}

for command in zzuf sox python3; do
    command -v "$command" >/dev/null || { echo "missing $command (scripts/setup.sh test installs it)" >&2; exit 2; }
done
[[ -x "$tool" ]] || { echo "no renderer at $tool: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$findings"
mkdir -p "$work/seeds" "$findings"

# Short seeds keep each render quick; every reader of every format is met.
speech=resources/demo/speech.wav
sox "$speech" -b 16 "$work/seeds/pcm16.wav" trim 0 0.25
sox "$speech" -b 32 -e floating-point "$work/seeds/float.wav" trim 0 0.25
sox "$speech" -b 24 "$work/seeds/pcm24.aiff" trim 0 0.25
sox "$speech" -b 16 "$work/seeds/pcm16.aifc" trim 0 0.25
sox "$speech" -b 16 "$work/seeds/pcm16.w64" trim 0 0.25
sox "$speech" -b 16 "$work/seeds/stereo.flac" channels 2 trim 0 0.25
sox "$speech" "$work/seeds/vorbis.ogg" trim 0 0.25
cp tests/fixtures/damaged-audio/*.{wav,ogg,flac} "$work/seeds/"
mapfile -t seeds < <(find "$work/seeds" -type f | sort)

# Recomputes the CRC of every Ogg page, so that a mutant reaches the decoder instead of
# being dropped at the page layer.
fix_ogg_pages() {
    python3 - "$1" <<'PYTHON'
import sys
table = []
for i in range(256):
    r = i << 24
    for _ in range(8):
        r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
    table.append(r & 0xFFFFFFFF)
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"OggS")
while 0 <= at and at + 27 <= len(data):
    segments = data[at + 26]
    if at + 27 + segments > len(data):
        break
    end = at + 27 + segments + sum(data[at + 27:at + 27 + segments])
    page = data[at:min(end, len(data))]
    page[22:26] = b"\0\0\0\0"
    crc = 0
    for byte in page:
        crc = ((crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF]) & 0xFFFFFFFF
    data[at + 22:at + 26] = crc.to_bytes(4, "little")
    at = data.find(b"OggS", max(end, at + 4))
open(sys.argv[1], "wb").write(data)
PYTHON
}

deadline=$((SECONDS + seconds))
round=0
mutants=0
found=0
contained=0
refused=0

while (( SECONDS < deadline )); do
    round=$((round + 1))
    rm -rf "$work/batch" "$work/out"
    mkdir -p "$work/batch" "$work/out"

    for ((n = 0; n < batch; n++)); do
        seed=${seeds[$(( (round * batch + n) % ${#seeds[@]} ))]}
        mutant="$work/batch/m$n.${seed##*.}"
        zzuf -s $((round * batch + n)) -r "$ratio" <"$seed" >"$mutant"
        [[ "$mutant" == *.ogg ]] && fix_ogg_pages "$mutant"
    done

    status=0
    timeout 300 "$tool" render "$work"/batch/* -o "$work/out/" --force --quiet --no-tail --codec 1 \
        >/dev/null 2>"$work/errors.txt" || status=$?
    mutants=$((mutants + batch))
    contained=$((contained + $(grep -c 'crashed the decoder\|processor time' "$work/errors.txt" || true)))
    refused=$((refused + $(grep -c . "$work/errors.txt" || true)))

    problem=""
    if (( status != 0 && status != 1 )); then
        problem="exit status $status"
    elif (( $(wc -l <"$work/errors.txt") > batch )); then
        problem="more error lines than files"
    elif [[ -n "$(find "$work/out" -name '.*')" ]]; then
        problem="a temporary file was left behind"
    fi

    if [[ -n "$problem" ]]; then
        found=$((found + 1))
        mkdir -p "$findings/round$round"
        cp "$work"/batch/* "$work/errors.txt" "$findings/round$round/"
        echo "round $round: $problem; mutants kept in $findings/round$round/" >&2
    fi
done

echo "Fuzzing the renderer's reading: $mutants mutants of ${#seeds[@]} seeds in $round batches, ${seconds} s:" \
     "$refused refused with one line ($contained of them a worker stopped by a crash or its time limit), $found finding(s)."
(( found == 0 ))
