#!/usr/bin/env python3
"""File work for check.sh, with the standard library only.

  session_files.py fill SOURCE.wav LINE.wav CHANNEL
      overwrite a session's region file with one channel of the line
  session_files.py range SESSION.ardour LENGTH    make the session range the line's LENGTH samples
  session_files.py compare CASE LATENCY LINE DELAY_EXPORT EXPORT EXPORT_AGAIN RENDER CLEAN
      exit 0 when, on every channel of the line, the export is the render from the first
      sample the host delivers, losses in the same places, and a second export of the same
      session is the first; prints the case's row of check.sh's table last
"""

import re
import struct
import sys

SUPERCLOCK_PER_SECOND = 282240000
RATE = 48000
TOLERANCE = 1.0e-6


def chunks(data):
    at = 12
    while at + 8 <= len(data):
        name, size = struct.unpack_from("<4sI", data, at)
        yield name, at + 8, size
        at += 8 + size + (size & 1)


def read_float_wav(path):
    """Channels of a 32-bit float WAV, as lists."""
    with open(path, "rb") as f:
        data = f.read()
    found = dict((name, (start, size)) for name, start, size in chunks(data))
    fmt_start, _ = found[b"fmt "]
    tag, channels = struct.unpack_from("<HH", data, fmt_start)
    bits = struct.unpack_from("<H", data, fmt_start + 14)[0]
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", data, fmt_start + 24)[0]
    assert tag == 3 and bits == 32, f"{path}: not 32-bit float"
    start, size = found[b"data"]
    frames = size // (4 * channels)
    samples = struct.unpack_from(f"<{frames * channels}f", data, start)
    return [list(samples[c::channels]) for c in range(channels)]


def fill(source, line, channel):
    with open(source, "r+b") as f:
        data = f.read()
        start, size = dict((name, (s, n)) for name, s, n in chunks(data))[b"data"]
        samples = read_float_wav(line)[channel]
        assert len(samples) * 4 == size, "the region and the line differ in length"
        f.seek(start)
        f.write(struct.pack(f"<{len(samples)}f", *samples))


def session_range(session, length):
    with open(session) as f:
        text = f.read()
    end = length * SUPERCLOCK_PER_SECOND // RATE
    location = (f'<Locations><Location id="900001" name="session" start="a0" end="a{end}" '
                f'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>')
    text, count = re.subn(r"<Locations/>|<Locations>.*?</Locations>", location, text, count=1, flags=re.S)
    assert count == 1, "no Locations in the session"
    text = text.replace('session-range-is-free="1"', 'session-range-is-free="0"')
    with open(session, "w") as f:
        f.write(text)


def first_index_matching_from(a, b, gain):
    """The first index from which a == gain * b to the end (within TOLERANCE), or len."""
    index = min(len(a), len(b))
    while index > 0 and abs(a[index - 1] - gain * b[index - 1]) <= TOLERANCE:
        index -= 1
    return index


def loss_spans(lossy, clean):
    """Where a lossy render departs from the clean one, as (start, end) spans 10 ms apart or more."""
    spans = []
    for i, (x, y) in enumerate(zip(lossy, clean)):
        if abs(x - y) > 1.0e-3:
            if spans and i - spans[-1][1] < RATE // 100:
                spans[-1][1] = i
            else:
                spans.append([i, i])
    return spans


def compare_channel(line, delay_export, export, render, clean):
    """How one channel of the export matches the render, from where the host delivers the line."""
    # The master bus may scale a track (a mono track's panner): measured on the pure delay,
    # where the export is the line itself.
    tail = range(len(line) // 2, len(line))
    gain = sum(delay_export[i] * line[i] for i in tail) / sum(line[i] ** 2 for i in tail)

    host_start = first_index_matching_from(delay_export, line, gain)
    plugin_start = first_index_matching_from(export, render, gain)
    difference = max(abs(x - gain * y) for x, y in zip(export[host_start:], render[host_start:]))
    render_losses = loss_spans(render, clean)
    export_losses = loss_spans([x / gain for x in export[host_start:]], clean[host_start:])
    export_losses = [[s + host_start, e + host_start] for s, e in export_losses]
    same_losses = [s for s in render_losses if s[0] >= host_start] == export_losses
    return dict(gain=gain, host_start=host_start, plugin_start=plugin_start, difference=difference,
                render_losses=render_losses, export_losses=export_losses,
                ok=plugin_start <= host_start and same_losses and len(render_losses) > 0)


def compare(case, latency, line_path, delay_path, export_path, again_path, render_path, clean_path):
    line = read_float_wav(line_path)
    delay_export = read_float_wav(delay_path)
    export = read_float_wav(export_path)
    again = read_float_wav(again_path)
    render = read_float_wav(render_path)
    clean = read_float_wav(clean_path)

    # A mono track reaches the stereo master bus on both sides: its left is the one compared.
    results = [compare_channel(line[c], delay_export[c], export[c], render[c], clean[c]) for c in range(len(line))]
    repeated = export == again

    print(f"{case}: latency {latency}")
    for c, r in enumerate(results):
        print(f"  channel {c}: master bus gain {r['gain']:.6f}; the host delivers the pure delay's line from "
              f"sample {r['host_start']}; the export equals the render from sample {r['plugin_start']}, "
              f"largest difference from there on {r['difference']:.3g}")
        print(f"    losses: render {len(r['render_losses'])} bursts, export {len(r['export_losses'])}; first render "
              f"bursts at {[s for s, _ in r['render_losses'][:4]]}, export at {[s for s, _ in r['export_losses'][:4]]}")
    print(f"  a second export of the session is {'identical' if repeated else 'DIFFERENT'}")

    ok = latency > 0 and repeated and all(r["ok"] for r in results)
    host_start = max(r["host_start"] for r in results)
    plugin_start = max(r["plugin_start"] for r in results)
    difference = max(r["difference"] for r in results)
    bursts = "/".join(str(len(r["export_losses"])) for r in results)
    print(f"| {case.replace(', ', ' | ')} | {latency} | {host_start} | {plugin_start} | {difference:.3g} | {bursts} | "
          f"{'yes' if repeated else 'no'} | {'PASS' if ok else 'FAIL'} |")
    return 0 if ok else 1


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "fill" and len(arguments) == 4:
        fill(arguments[1], arguments[2], int(arguments[3]))
    elif command == "range" and len(arguments) == 3:
        session_range(arguments[1], int(arguments[2]))
    elif command == "compare" and len(arguments) == 9:
        return compare(arguments[1], int(arguments[2]), *arguments[3:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
