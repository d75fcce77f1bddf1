#!/usr/bin/python3
"""murmuline.exe under Wine against the Linux murmuline: the same lines rendered by both with
the same settings must give the same audio, mono and stereo, from every input format, and a
batch of damaged files must end the same.

    /usr/bin/python3 tests/hosts/windows/compare_with_linux.py LINUX-MURMULINE WINDOWS-MURMULINE.EXE WORK-FOLDER

Renders are 32-bit float, so that a difference below a 24-bit step still shows. Wine runs with
the environment's WINEPREFIX. Prints a line per case and exits 1 if any fails. Standard
library only.
"""

import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SPEECH = os.path.join(ROOT, "resources", "demo", "speech.wav")
DAMAGED = os.path.join(ROOT, "tests", "fixtures", "damaged-audio")
FORMATS = os.path.join(ROOT, "tests", "fixtures", "formats")

# What each kind of case must show against Linux:
#   same      every sample equal;
#   rounding  the same within floating-point rounding of another C library's maths;
#   library   the same codec from another Debian version of its library (no Windows build of
#             the Linux one could be fetched): as long, and as loud within a decibel.
ROUNDING = 1.0e-3
LEVEL_DB = 1.0

CASES = [
    ("style", "same", ["--style", "iPhone 12"]),
    ("booth-style", "same", ["--style", "Phone Booth A", "--strength", "70"]),
    ("scene", "same", ["--scene", "HD voice mobile"]),
    ("amr-loss", "same", ["--codec", "AMR-NB 12.2k", "--loss", "10"]),
    ("amr-wb-processing-dtx", "same", ["--codec", "AMR-WB 12.65k", "--voice-processing", "Standard", "--dtx", "on"]),
    ("processing-aggressive", "same", ["--codec", "Opus 8k", "--voice-processing", "Aggressive", "--loss", "15"]),
    ("jitter", "same", ["--codec", "Opus 24k", "--jitter", "120"]),
    ("jitter-amr", "same", ["--codec", "AMR-NB 12.2k", "--jitter", "200", "--loss", "5"]),
    ("g711-a", "same", ["--codec", "G.711 A-law", "--jitter", "60", "--loss", "3"]),
    ("g711-u", "same", ["--codec", "G.711 u-law"]),
    ("gsm", "same", ["--codec", "GSM full rate", "--loss", "10"]),
    ("amr-nb-475", "same", ["--codec", "AMR-NB 4.75k"]),
    ("opus-24k", "same", ["--codec", "Opus 24k", "--loss", "5"]),
    ("opus-8k-dtx", "same", ["--codec", "Opus 8k", "--dtx", "on"]),
    ("g722", "same", ["--codec", "G.722 64k"]),
    ("g726", "same", ["--codec", "G.726 32k"]),
    ("g729", "same", ["--codec", "G.729A 8k", "--loss", "10"]),
    ("speex-dtx", "same", ["--codec", "Speex wideband", "--dtx", "on"]),
    ("lofi-seeded", "rounding", ["--lofi", "40", "--seed", "3"]),
    ("lpc10", "rounding", ["--codec", "LPC-10 2400"]),
    ("codec2", "rounding", ["--codec", "Codec 2 1200"]),
    ("g729-dtx", "library", ["--codec", "G.729A 8k", "--dtx", "on"]),
    ("lc3", "library", ["--codec", "LC3 32k"]),
    ("msbc", "same", ["--codec", "Bluetooth mSBC"]),
    ("msbc-jitter-loss", "same", ["--codec", "Bluetooth mSBC", "--jitter", "80", "--loss", "10"]),
]


# The speech sample in each compressed format libsndfile reads, through one call. libvorbis
# decodes with the C library's floating-point maths.
FORMAT_KINDS = {"flac": "same", "mp3": "same", "ogg": "rounding", "opus": "same"}
FORMAT_CASES = [("input-" + extension, kind, ["--codec", "AMR-NB 12.2k", "--loss", "5"],
                 os.path.join(FORMATS, "speech." + extension)) for extension, kind in FORMAT_KINDS.items()]


# A stereo line, two channels that differ (the speech forwards and backwards), through
# calls whose two channels each have their own losses and jitter.
STEREO_CASES = [
    ("stereo-style", "same", ["--style", "Samsung Galaxy S9"]),
    ("stereo-amr-jitter-loss", "same", ["--codec", "AMR-NB 12.2k", "--jitter", "120", "--loss", "10"]),
    ("stereo-opus-processing-dtx", "same", ["--codec", "Opus 24k", "--voice-processing", "Standard", "--dtx", "on"]),
]


def write_stereo(folder):
    """The speech sample as a stereo file: forwards on the left, backwards on the right."""
    with wave.open(SPEECH, "rb") as mono:
        rate, frames = mono.getframerate(), mono.readframes(mono.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    interleaved = [sample for pair in zip(samples, reversed(samples)) for sample in pair]
    path = os.path.join(folder, "stereo.wav")
    with wave.open(path, "wb") as stereo:
        stereo.setnchannels(2)
        stereo.setsampwidth(2)
        stereo.setframerate(rate)
        stereo.writeframes(struct.pack("<%dh" % len(interleaved), *interleaved))
    return path


def read_samples(path):
    """The samples of a 32-bit float WAV file, interleaved."""
    data = open(path, "rb").read()
    position, payload = 12, b""
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        if chunk == b"data":
            payload = data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    return struct.unpack("<%df" % (len(payload) // 4), payload)


def decibels(value):
    return 20.0 * math.log10(max(value, 1.0e-12))


def judge(kind, linux_path, windows_path):
    """(passed, what was measured) for one pair of renders."""
    a, b = read_samples(linux_path), read_samples(windows_path)
    if len(a) != len(b):
        return False, "lengths differ: %d and %d samples" % (len(a), len(b))
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    level = lambda samples: math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))
    level_difference = abs(decibels(level(a)) - decibels(level(b)))
    measured = "identical" if worst == 0.0 else "largest difference %.2g (%.1f dBFS), levels %.2f dB apart" % (
        worst, decibels(worst), level_difference)
    if kind == "same":
        return worst == 0.0, measured
    if kind == "rounding":
        return worst <= ROUNDING, measured
    return level(b) > 0.0 and level_difference <= LEVEL_DB, measured


def run(command, environment):
    return subprocess.run(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def compare_renders(sides, work, environment):
    failures = 0
    common = ["--bits", "32f", "--force", "--jobs", "1"]
    stereo = write_stereo(work)
    cases = [case + (SPEECH,) for case in CASES] + FORMAT_CASES + [case + (stereo,) for case in STEREO_CASES]
    for name, kind, flags, source in cases:
        outputs = []
        for side, command in sides:
            output = os.path.join(work, "%s-%s.wav" % (name, side))
            result = run(command + ["render", source, "-o", output] + common + flags, environment)
            if result.returncode != 0:
                outputs = None
                measured = "%s render failed (%d): %s" % (side, result.returncode, result.stderr.strip())
                break
            outputs.append(output)
        passed, measured = judge(kind, *outputs) if outputs else (False, measured)
        failures += not passed
        print("%-4s %-22s %-9s %-58s %s" % ("PASS" if passed else "FAIL", name, kind, " ".join(flags), measured),
              flush=True)
    return failures


def write_manifest(folder):
    """Every damaged fixture between two good lines; each row its own output."""
    shutil.copy(SPEECH, os.path.join(folder, "speech.wav"))
    rows = [("speech.wav", "out/first.wav", "AMR-NB 12.2k", "80")]
    for index, fixture in enumerate(sorted(os.listdir(DAMAGED))):
        shutil.copy(os.path.join(DAMAGED, fixture), os.path.join(folder, fixture))
        rows.append((fixture, "out/damaged-%d.wav" % index, "G.711 A-law" if index % 2 else "", ""))
    rows.append(("speech.wav", "out/last.wav", "Opus 24k", "40"))
    with open(os.path.join(folder, "lines.csv"), "w", newline="") as manifest:
        writer = csv.writer(manifest)
        writer.writerow(("input", "output", "codec", "jitter"))
        writer.writerows(rows)


def own_words(message):
    """The tool's part of a message: where it quotes libsndfile's reason for refusing a file,
    that reason may differ, as the library reads some broken headers differently on Windows
    (an Ogg file claiming a rate of 0xffffffff)."""
    quoted = message.find(" this tool can read (")
    return message if quoted < 0 else message[:message.index("): ", quoted) + 1]


def read_report(path, folder):
    """Per line: its status, its message with the folder's own spelling taken out, and its
    output as the manifest names it."""
    with open(path, newline="") as report:
        rows = list(csv.DictReader(report))
    spellings = [folder + os.sep, "Z:" + folder.replace("/", "\\") + "\\"]
    outcomes = {}
    for row in rows:
        message = row.get("error", "")
        for spelling in spellings:
            message = message.replace(spelling, "").replace(spelling.lower(), "")
        outcomes[row["line"]] = (row["status"], message.replace("\\", "/"), row["output"])
    return outcomes


def compare_batches(sides, work, environment):
    """The damaged files fail alone, with the same message, and what renders renders the same."""
    outcomes, codes = {}, {}
    for side, command in sides:
        folder = os.path.join(work, "batch-" + side)
        os.makedirs(folder, exist_ok=True)
        write_manifest(folder)
        result = run(command + ["batch", os.path.join(folder, "lines.csv"), "--bits", "32f", "--force",
                                "--report", os.path.join(folder, "report.csv")], environment)
        codes[side] = result.returncode
        outcomes[side] = read_report(os.path.join(folder, "report.csv"), folder)
    linux, windows = (outcomes[side] for side, _ in sides)
    failures = 0
    for line in sorted(linux, key=int):
        status, message, output = linux[line]
        windows_status, windows_message, _ = windows.get(line, ("missing", "", ""))
        same = (windows_status, own_words(windows_message)) == (status, own_words(message))
        if same and status == "rendered":
            same = read_samples(os.path.join(work, "batch-linux", output)) == \
                read_samples(os.path.join(work, "batch-windows", output))
        failures += not same
        print("%-4s batch line %-3s %-9s %s%s" % ("PASS" if same else "FAIL", line, status, message,
                                                  "" if windows_message == message else "   Windows: " + windows_message),
              flush=True)
    same_code = codes["linux"] == codes["windows"] and codes["linux"] != 0
    failures += not same_code
    print("%-4s batch exit status: Linux %d, Windows %d" % ("PASS" if same_code else "FAIL", codes["linux"],
                                                             codes["windows"]))
    return failures


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    linux, windows, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    environment = dict(os.environ, WINEDEBUG="-all")
    sides = [("linux", [linux]), ("windows", ["wine", windows])]
    failures = compare_renders(sides, work, environment) + compare_batches(sides, work, environment)
    print("%d failed" % failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
