#!/usr/bin/python3
"""Renders the demo speech with the Linux murmuline and with murmuline.exe under Wine, the
same settings for each, and prints the largest sample difference of each pair.

    /usr/bin/python3 tools/windows/compare_renders.py LINUX-MURMULINE WINDOWS-MURMULINE.EXE [WORK-FOLDER]

Renders are 32-bit float, so that a difference below a 24-bit step still shows. WINEPREFIX is
taken from the environment (default: WORK-FOLDER/wine). Standard library only.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile

# Each: a name, then the flags. Codecs whose Windows library is another upstream version
# (Codec 2, LC3, bcg729's later Debian patches for G.729A's DTX) or missing (mSBC) differ.
CASES = [
    ("style", ["--style", "iPhone 12"]),
    ("scene", ["--scene", "HD voice mobile"]),
    ("amr-loss", ["--codec", "AMR-NB 12.2k", "--loss", "10"]),
    ("voice-dtx", ["--voice-processing", "Standard", "--dtx", "on"]),
    ("voice-dtx-amrwb", ["--codec", "AMR-WB 12.65k", "--voice-processing", "Standard", "--dtx", "on"]),
    ("lofi-seed", ["--lofi", "40", "--seed", "3"]),
    ("jitter", ["--jitter", "120"]),
    ("jitter-amr", ["--codec", "AMR-NB 12.2k", "--jitter", "120"]),
    ("opus-loss", ["--codec", "Opus 24k", "--loss", "5"]),
    ("gsm", ["--codec", "GSM full rate"]),
    ("g711-jitter-loss", ["--codec", "G.711 A-law", "--jitter", "60", "--loss", "3"]),
    ("g722", ["--codec", "G.722 64k"]),
    ("g726", ["--codec", "G.726 32k"]),
    ("g729", ["--codec", "G.729A 8k"]),
    ("g729-dtx", ["--codec", "G.729A 8k", "--dtx", "on"]),
    ("speex-dtx", ["--codec", "Speex wideband", "--dtx", "on"]),
    ("codec2", ["--codec", "Codec 2 1200"]),
    ("lc3", ["--codec", "LC3 32k"]),
    ("lpc10", ["--codec", "LPC-10 2400"]),
    ("msbc", ["--codec", "Bluetooth mSBC"]),
]


def read_samples(path):
    """The samples of a WAV file (float 32 or PCM 16/24/32) as floats, and its channel count."""
    data = open(path, "rb").read()
    position, layout, payload = 12, None, b""
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            layout = (tag, channels, bits)
        elif chunk == b"data":
            payload = body
        position += 8 + size + (size & 1)
    tag, channels, bits = layout
    if tag == 3:
        return struct.unpack("<%df" % (len(payload) // 4), payload), channels
    if bits == 24:
        return [int.from_bytes(payload[i:i + 3], "little", signed=True) / 8388608.0
                for i in range(0, len(payload) - 2, 3)], channels
    code, scale = {16: ("h", 32768.0), 32: ("i", 2147483648.0)}[bits]
    count = len(payload) // (bits // 8)
    return [v / scale for v in struct.unpack("<%d%s" % (count, code), payload)], channels


def compare(first, second):
    a, channels = read_samples(first)
    b, _ = read_samples(second)
    if len(a) != len(b):
        return "lengths differ: %d and %d frames" % (len(a) // channels, len(b) // channels)
    worst = max(abs(x - y) for x, y in zip(a, b))
    if worst == 0.0:
        return "identical"
    differing = sum(1 for x, y in zip(a, b) if x != y)
    return "max |difference| %.3g (%.1f dBFS), %d of %d samples differ" % (
        worst, 20 * math.log10(worst), differing, len(a))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    linux, windows = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="murmuline-compare-")
    os.makedirs(work, exist_ok=True)
    environment = dict(os.environ, WINEDEBUG="-all")
    environment.setdefault("WINEPREFIX", os.path.join(work, "wine"))
    speech = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "demo", "speech.wav")
    common = ["--bits", "32f", "--force", "--jobs", "1"]
    for name, flags in CASES:
        outputs = []
        for side, command in (("linux", [linux]), ("windows", ["wine", windows])):
            output = os.path.join(work, "%s-%s.wav" % (name, side))
            subprocess.run(command + ["render", speech, "-o", output] + common + flags, env=environment, check=True,
                           stdout=subprocess.DEVNULL)
            outputs.append(output)
        print("%-18s %-60s %s" % (name, " ".join(flags), compare(*outputs)), flush=True)


if __name__ == "__main__":
    main()
