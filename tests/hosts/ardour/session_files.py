#!/usr/bin/env python3
"""File work for check.sh, with the standard library only.

  session_files.py fill SOURCE.wav LINE.wav CHANNEL
      overwrite a session's region file with one channel of the line
  session_files.py range SESSION.ardour LENGTH    make the session range the line's LENGTH samples
  session_files.py compare CASE LATENCY LINE DELAY_EXPORT EXPORT EXPORT_AGAIN RENDER CLEAN
      exit 0 when, on every channel of the line, the export is the render from the first
      sample the host delivers, losses in the same places, and a second export of the same
      session is the first; prints the case's row of check.sh's table last
  session_files.py values SESSION_DIR SESSION_NAME LUA_LOG PARAMETERS
      exit 0 when every LV2 value set (PARAMETERS, "name=value,...") is what Ardour showed before
      the save and after loading the session again (session.lua's log), what the session file
      holds for the port, and what the plug-in's own saved state holds
  session_files.py settings SESSION_DIR SESSION_NAME
      print the LV2 plug-in's settings a session holds: ports, the plug-in's state, automation
  session_files.py identical A.wav B.wav
      exit 0 when the two files hold the same samples
  session_files.py automation LATENCY LINE DELAY_EXPORT EXPORT FIRST DRY SECOND SCHEDULE
      exit 0 when the export shows the automation SCHEDULE ("ramp_start,ramp_end,mix_from,
      mix_to,step"; samples and percent) played back: see automation() below
"""

import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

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


# LV2: what Ardour's session file and the plug-in's saved state hold.

def juce_base64(text):
    """The bytes of JUCE's MemoryBlock::toBase64Encoding: "SIZE." then six bits a character,
    least significant first."""
    digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, _, body = text.partition(".")
    bits = 0
    for n, character in enumerate(body):
        bits |= digits.index(character) << (6 * n)
    return bits.to_bytes(len(body) * 6 // 8 + 1, "little")[:int(size)]


def plugin_settings(session_dir, session_name):
    """The LV2 plug-in on the track "Line": its ports by symbol, the values its saved state
    holds by parameter ID, and its automation lanes by symbol."""
    root = ElementTree.parse(f"{session_dir}/{session_name}.ardour").getroot()
    processor = root.find(".//Route[@name='Line']//Processor[@type='lv2']")
    assert processor is not None, "no LV2 processor on the track"
    lv2 = processor.find("lv2")
    symbols = {c.get("parameter"): c.get("symbol") for c in processor.findall("Controllable")}
    ports = {p.get("symbol"): float(p.get("value")) for p in lv2.findall("Port")}

    # The plug-in keeps its state as the processor's XML, in JUCE's Base64, under one key.
    state = {}
    with open(f"{session_dir}/plugins/{processor.get('id')}/{lv2.get('state-dir')}/state.ttl") as f:
        found = re.search(r':StateString>\s*"([^"]*)"', f.read())
    if found:
        data = juce_base64(found.group(1))
        magic, size = struct.unpack_from("<II", data)
        assert magic == 0x21324356, "the plug-in's state is not JUCE's binary XML"
        for parameter in ElementTree.fromstring(data[8:8 + size].rstrip(b"\0")).iter("PARAM"):
            state[parameter.get("id")] = float(parameter.get("value"))

    automation = {}
    for lane in processor.findall("Automation/AutomationList"):
        events = " ".join((lane.findtext("events") or "").split())
        if events or lane.get("state") != "Off":
            port = lane.get("automation-id").replace("parameter-", "")
            automation[symbols.get(port, port)] = (lane.get("state"), lane.get("interpolation-style"), events)
    return dict(symbols=symbols, ports=ports, state=state, automation=automation)


def same_value(a, b):
    return a is not None and b is not None and abs(a - b) <= 1.0e-6 * max(1.0, abs(b))


def values(session_dir, session_name, lua_log, parameters, state_too="state"):
    """Every value set is shown by Ardour before the save and after loading again, and held by
    the session file's port and, unless state_too is "ports", by the plug-in's own state."""
    settings = plugin_settings(session_dir, session_name)
    shown = {}
    with open(lua_log) as f:
        for line in f:
            found = re.match(r"(set|loaded) index=(\d+) port=(\d+) value=(\S+) name=(.*)$", line.rstrip("\n"))
            if found:
                when, index, port, value, name = found.groups()
                shown[(when, name)] = (int(index), port, float(value))

    ok = True
    for item in parameters.split(","):
        name, wanted = item.split("=")
        wanted = float(wanted)
        index, port, set_value = shown.get(("set", name), (None, None, None))
        loaded = shown.get(("loaded", name), (None, None, None))[2]
        symbol = settings["symbols"].get(port)
        port_value = settings["ports"].get(symbol)
        state_value = settings["state"].get(symbol)
        held = (set_value, loaded, port_value) + ((state_value,) if state_too != "ports" else ())
        good = all(same_value(v, wanted) for v in held)
        ok = ok and good
        print(f"  {name} = {wanted:g}: Ardour's parameter {index}, port {port} \"{symbol}\"; Ardour shows {set_value} "
              f"before the save, {loaded} once loaded again; the session's port holds {port_value}, the plug-in's "
              f"state {state_value}{'' if good else '  <- differs'}")
    return 0 if ok else 1


def print_settings(session_dir, session_name):
    settings = plugin_settings(session_dir, session_name)
    for symbol, value in sorted(settings["ports"].items()):
        print(f"port {symbol} = {value:.9g}")
    for identifier, value in sorted(settings["state"].items()):
        print(f"state {identifier} = {value:.9g}")
    for symbol, (state, interpolation, events) in sorted(settings["automation"].items()):
        print(f"automation {symbol}: {state}, {interpolation}: {events}")


def identical(a_path, b_path):
    a, b = read_float_wav(a_path), read_float_wav(b_path)
    if a == b:
        return 0
    differing = [i for c in range(min(len(a), len(b))) for i, (x, y) in enumerate(zip(a[c], b[c])) if x != y]
    print(f"  {len(differing)} samples differ, the first at sample {min(differing, default=0)}"
          f"{'' if len(a) == len(b) and len(a[0]) == len(b[0]) else '; the files differ in size'}")
    return 1


# Automation. The renderer plays static settings only, so the export is checked against
# renders where the plug-in's output is a known mix of them: the mix is a linear crossfade,
# out = dry + mix * (wet - dry), and the dry path is the line, delayed as the wet path is.

def residual(export, model, span):
    """The energy of export - model over span, relative to the export's."""
    energy = sum(export[i] ** 2 for i in span)
    return sum((export[i] - model[i]) ** 2 for i in span) / energy if energy > 0 else 0.0


def automation(latency, line_path, delay_path, export_path, first_path, dry_path, second_path, schedule):
    ramp_start, ramp_end, mix_from, mix_to, step = (int(v) for v in schedule.split(","))
    line, delay_export = read_float_wav(line_path)[0], read_float_wav(delay_path)[0]
    export = read_float_wav(export_path)[0]
    first, dry, second = (read_float_wav(p)[0] for p in (first_path, dry_path, second_path))
    end = len(export)

    tail = range(end // 2, end)
    gain = sum(delay_export[i] * line[i] for i in tail) / sum(line[i] ** 2 for i in tail)
    host_start = first_index_matching_from(delay_export, line, gain)
    export = [x / gain for x in export]

    def held(mix, wet):
        return [d + mix * (w - d) for d, w in zip(dry, wet)]

    def lane(at):
        share = min(1.0, max(0.0, (at - ramp_start) / (ramp_end - ramp_start)))
        return (mix_from + share * (mix_to - mix_from)) / 100

    print(f"Automation on one mono track: Mix {mix_from} until sample {ramp_start}, a ramp to {mix_to} at {ramp_end}; "
          f"Codec steps at {step}; latency {latency} at the start; master bus gain {gain:.6f}")

    def mark(ok):
        return "" if ok else "  <- fails"

    # Before anything moves the export is the render of the first settings.
    equal_from = first_index_matching_from(export[:ramp_start], first[:ramp_start], 1.0)
    before = max((abs(export[i] - first[i]) for i in range(host_start, ramp_start)), default=1.0)
    ok_before = equal_from <= host_start
    print(f"  before the lanes move: the export is the render at the first settings from sample {equal_from} to "
          f"{ramp_start} (the host delivers from {host_start}); largest difference from {host_start}: {before:.3g}"
          f"{mark(ok_before)}")

    # The ramp: the mix that best explains each 10 ms of the export, against the lane.
    window = RATE // 100
    settled = ramp_end + RATE // 10      # the plug-in smooths the mix over 50 ms
    estimates = []
    for at in range(ramp_start, settled, window):
        span = range(at, at + window)
        wet = sum((first[i] - dry[i]) ** 2 for i in span)
        mix = sum((export[i] - dry[i]) * (first[i] - dry[i]) for i in span) / wet
        estimates.append((at + window // 2, mix))
    departure = max(abs(mix - lane(at)) for at, mix in estimates)
    falling = all(b[1] <= a[1] + 1.0e-3 for a, b in zip(estimates, estimates[1:]))
    ok_ramp = departure <= 0.05 and falling
    shown = [f"{at / RATE:.2f} s {mix:.3f}" for at, mix in estimates[::len(estimates) // 5]]
    print(f"  the ramp: the mix the export shows, {', '.join(shown)}; it {'only falls' if falling else 'RISES'}, "
          f"at most {departure:.3f} from the lane (the plug-in's smoothing lags a moving value){mark(ok_ramp)}")

    held_model = held(mix_to / 100, first)
    held_difference = max(abs(export[i] - held_model[i]) for i in range(settled, step))
    ok_held = held_difference <= 1.0e-5
    print(f"  the mix held at {mix_to}: the export is {mix_to}% of the render at the first settings and "
          f"{100 - mix_to}% dry from sample {settled} to {step}, largest difference {held_difference:.3g}{mark(ok_held)}")

    # The step: where the export leaves the first codec, and where it is the second codec's.
    departs = next((i for i in range(settled, end) if abs(export[i] - held_model[i]) > 1.0e-5), end)
    ok_step = step <= departs < step + 1024
    second_model = held(mix_to / 100, second)
    window = RATE // 50
    late = [at for at in range(step, end - window, window)
            if residual(export, second_model, range(at, at + window)) > 0.05]
    aligned = late[-1] + window if late else step
    ok_aligned = aligned <= end - RATE // 2
    span = range(aligned, end)
    wet = [(export[i] - (1 - mix_to / 100) * dry[i]) / (mix_to / 100) for i in span]
    off_second = sum((w - second[i]) ** 2 for w, i in zip(wet, span)) / sum(second[i] ** 2 for i in span)
    off_first = sum((w - first[i]) ** 2 for w, i in zip(wet, span)) / sum(first[i] ** 2 for i in span)
    ok_second = off_second < 0.1 and off_first > 3 * off_second
    print(f"  the step: the export leaves the first codec at sample {departs} (the lane steps at {step}){mark(ok_step)}")
    if aligned > step + window:
        # Until Ardour takes the new latency, the output is late by the change.
        probe = range(step + window, step + 2 * window)
        lag = min(range(-2000, 2001), key=lambda k: sum((export[i] - second_model[i - k]) ** 2 for i in probe))
        print(f"    from the step to sample {aligned} ({(aligned - step) / RATE:.3f} s) the export is {lag} samples "
              f"late: Ardour still compensates the first codec's latency")
    print(f"    from sample {aligned}{mark(ok_aligned)} the wet part is the second codec's render within "
          f"{100 * off_second:.1f}% (its energy), the first codec's within {100 * off_first:.1f}%{mark(ok_second)}")

    ok = ok_before and ok_ramp and ok_held and ok_step and ok_aligned and ok_second
    return 0 if ok else 1


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "fill" and len(arguments) == 4:
        fill(arguments[1], arguments[2], int(arguments[3]))
    elif command == "range" and len(arguments) == 3:
        session_range(arguments[1], int(arguments[2]))
    elif command == "compare" and len(arguments) == 9:
        return compare(arguments[1], int(arguments[2]), *arguments[3:])
    elif command == "values" and len(arguments) in (5, 6):
        return values(*arguments[1:])
    elif command == "settings" and len(arguments) == 3:
        print_settings(*arguments[1:])
    elif command == "identical" and len(arguments) == 3:
        return identical(*arguments[1:])
    elif command == "automation" and len(arguments) == 9:
        return automation(int(arguments[1]), *arguments[2:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
