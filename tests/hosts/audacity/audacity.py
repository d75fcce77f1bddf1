#!/usr/bin/env python3
"""Audacity's side of check.sh, with the standard library only.

  audacity.py registry CONFIG_DIR URI
      print the plug-in's entry in Audacity's pluginregistry.cfg; exit 1 while there is none
  audacity.py presets CONFIG_DIR LV2INFO URI NAME=SYMBOL:VALUE,... ...
      write pluginsettings.cfg: a user preset per NAME (every input control port, at its
      default unless given)
  audacity.py session WORK CLIP NAME...
      through mod-script-pipe: find the effect among the commands, then for each NAME import
      CLIP, apply the effect with the user preset NAME and export WORK/NAME.wav
  audacity.py align RENDER EXPORT RENDER_OUT EXPORT_OUT
      find how far EXPORT lies behind RENDER, write the overlapping parts, and say from
      when on they agree
"""

import array
import base64
import json
import math
import operator
import os
import re
import select
import struct
import sys
import time

PIPE = "/tmp/audacity_script_pipe.%s." + str(os.getuid())


def result(passed, what):
    print(("PASS: " if passed else "FAIL: ") + what, flush=True)
    return passed


# --- Audacity's configuration files --------------------------------------------------------

def sections(path):
    groups, current = {}, None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("[") and line.endswith("]"):
            current = groups.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return groups


def registry_entry(config, uri):
    path = os.path.join(config, "pluginregistry.cfg")
    if not os.path.exists(path):
        return None
    for values in sections(path).values():
        if values.get("Path") == uri and values.get("EffectFamily") == "LV2":
            return values
    return None


def registry(config, uri):
    entry = registry_entry(config, uri)
    if entry is None:
        return 1
    for key in ("Name", "Symbol", "Vendor", "Valid", "Enabled", "EffectType"):
        print("%s=%s" % (key, entry.get(key, "")))
    return 0


def settings_group(text):
    # Audacity's PluginManager::SettingsPath, as wxFileConfig writes it.
    encoded = base64.b64encode(text.encode("utf-8")).decode().replace("=", "\\=")
    return "pluginsettings/base64\\:" + encoded


def control_inputs(lv2info):
    """(symbol, name, default) of every input control port, as lv2info lists them."""
    ports, port, key = [], None, None
    for line in open(lv2info, encoding="utf-8"):
        field = line.strip()
        if re.match(r"Port \d+:$", field):
            port = {}
            ports.append(port)
            continue
        if port is None or not field:
            continue
        named = re.match(r"([A-Za-z ]+):\s*(.*)$", field)
        if named and not field.startswith("http"):
            key, field = named.groups()
        port.setdefault(key, []).append(field)
    types = lambda p: [t.split("#")[-1] for t in p.get("Type", [])]
    return [(p["Symbol"][0], p["Name"][0], float(p.get("Default", ["0"])[0]))
            for p in ports if "ControlPort" in types(p) and "InputPort" in types(p)]


def presets(config, lv2info, uri, cases):
    entry = registry_entry(config, uri)
    if entry is None:
        print("the plug-in is not in Audacity's registry", file=sys.stderr)
        return 1
    ports = control_inputs(lv2info)
    prefix = "Effect_LV2_" + entry["Vendor"] + "_"
    lines = ["pluginsettingsversion=1.0"]
    for case in cases:
        name, settings = case.split("=", 1)
        values = {p[0]: p[2] for p in ports}
        for setting in settings.split(","):
            symbol, value = setting.split(":")
            if symbol not in values:
                print("no input control port " + symbol, file=sys.stderr)
                return 1
            values[symbol] = float(value)
        # Audacity keys an LV2 setting by its port's name, spaces made underscores.
        parameters = " ".join('%s="%s"' % (re.sub(r"[ /\\:=]", "_", port_name), "%g" % values[symbol])
                              for symbol, port_name, _ in sorted(ports, key=lambda p: p[1]))
        lines += ["[%s/private/UserPresets/%s]" % (settings_group(prefix + entry["Symbol"]), name),
                  "Parameters=" + parameters]
    with open(os.path.join(config, "pluginsettings.cfg"), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return 0


# --- The script pipe -------------------------------------------------------------------------

class Pipe:
    """mod-script-pipe serves one client at a time and makes its FIFOs anew for the next."""

    def __init__(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.connect(deadline) and self.answers():
                return
            self.close()
            time.sleep(1)
        raise TimeoutError("Audacity's script pipe does not answer")

    def connect(self, deadline):
        self.reader = self.writer = None
        self.buffer = b""
        while not (os.path.exists(PIPE % "to") and os.path.exists(PIPE % "from")):
            if time.time() > deadline:
                return False
            time.sleep(0.2)
        # The server opens its incoming FIFO first, then the outgoing one.
        self.reader = os.open(PIPE % "from", os.O_RDONLY | os.O_NONBLOCK)
        while self.writer is None and time.time() < deadline:
            try:
                self.writer = os.open(PIPE % "to", os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.2)
        if self.writer is None:
            return False
        os.set_blocking(self.writer, True)
        return True

    def answers(self):
        try:
            return self.send("Help: Command=Help", 10)[1] == "OK"
        except (TimeoutError, OSError):
            return False

    def close(self):
        for fd in (getattr(self, "reader", None), getattr(self, "writer", None)):
            if fd is not None:
                os.close(fd)
        self.reader = self.writer = None

    def send(self, command, timeout=120):
        """The command's answer and its status ("OK" when it worked)."""
        os.write(self.writer, (command + "\n").encode())
        deadline = time.time() + timeout
        while True:
            match = re.search(rb"BatchCommand finished: ([^\n]*)\n\n", self.buffer)
            if match:
                answer = self.buffer[:match.start()].decode(errors="replace")
                self.buffer = self.buffer[match.end():]
                return answer, match.group(1).decode().strip()
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError(command)
            if select.select([self.reader], [], [], left)[0]:
                data = os.read(self.reader, 65536)
                if not data:
                    time.sleep(0.05)
                self.buffer += data


def session(work, clip, names):
    try:
        pipe = Pipe(60)
    except TimeoutError as error:
        return 0 if result(False, str(error)) else 1
    result(True, "Audacity answers on its script pipe")
    ok = True

    try:
        answer, status = pipe.send("GetInfo: Type=Commands Format=JSON")
        commands = json.loads(answer) if status == "OK" else []
    except (TimeoutError, OSError, ValueError):
        commands = []
    effect = next((c for c in commands if c.get("name") == "Murmuline Effects"), None)
    if not result(effect is not None, "Audacity lists \"Murmuline Effects\" among its commands"
                  + (" as %s" % effect["id"] if effect else "")):
        return 1
    listed = ", ".join(p.get("key", "?") for p in effect.get("params", [])) or "none"
    print("INFO: the parameters Audacity lists for %s: %s" % (effect["id"], listed))

    for name in names:
        export = os.path.join(work, name + ".wav")
        steps = ["SelectAll:", "RemoveTracks:", 'Import2: Filename="%s"' % clip, "SelectAll:",
                 '%s: Use_Preset="User Preset:%s"' % (effect["id"], name),
                 'Export2: Filename="%s" NumChannels=2' % export]
        failed = None
        for step in steps:
            try:
                status = pipe.send(step)[1]
            except (TimeoutError, OSError):
                status = "no answer"
            if status != "OK":
                failed = "%s (%s)" % (step, status)
                break
        detail = failed or "%s, exported as %s" % (steps[4], wav_format(export))
        ok &= result(failed is None and wav_format(export) == "32-bit float, 2 channels, 48000 Hz",
                     "%s: Audacity applies the effect and exports 32-bit float stereo: %s" % (name, detail))
    pipe.close()
    return 0 if ok else 1


# --- WAV files -------------------------------------------------------------------------------

def wav_chunks(path):
    data = open(path, "rb").read()
    at, chunks = 12, {}
    while at + 8 <= len(data):
        name, size = struct.unpack_from("<4sI", data, at)
        chunks.setdefault(name, data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    return chunks


def wav_format(path):
    if not os.path.exists(path):
        return "no file"
    tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", wav_chunks(path)[b"fmt "])
    kind = "float" if tag == 3 or (tag == 0xFFFE and bits == 32) else "integer"
    return "%d-bit %s, %d channels, %d Hz" % (bits, kind, channels, rate)


def read_wav(path):
    chunks = wav_chunks(path)
    channels, rate = struct.unpack_from("<HI", chunks[b"fmt "], 2)
    samples = array.array("f")
    samples.frombytes(chunks[b"data"])
    return rate, [samples[c::channels] for c in range(channels)]


def write_wav(path, rate, channels):
    interleaved = array.array("f", [0.0]) * (len(channels[0]) * len(channels))
    for c, samples in enumerate(channels):
        interleaved[c::len(channels)] = samples
    data = interleaved.tobytes()
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def correlation(a, b, lag, start, length, step=1):
    """Normalised correlation of a[start:] with b[start + lag:], over every step-th sample."""
    dot = energy_a = energy_b = 0.0
    for x, y in zip(a, b):
        xs, ys = x[start:start + length:step], y[start + lag:start + lag + length:step]
        dot += sum(map(operator.mul, xs, ys))
        energy_a += sum(map(operator.mul, xs, xs))
        energy_b += sum(map(operator.mul, ys, ys))
    return dot / math.sqrt(energy_a * energy_b + 1e-30)


def align(render_path, export_path, render_out, export_out):
    rate, render = read_wav(render_path)
    export_rate, export = read_wav(export_path)
    if export_rate != rate or len(export) != len(render) or len(export[0]) != len(render[0]):
        print("the export (%s) does not have the render's rate, channels and length" % wav_format(export_path))
        return 1
    # The lag is found where any start-up has long passed: late in the clip, 100 ms each way.
    total, most, length = len(render[0]), rate // 10, 16384
    start = total - most - length
    coarse = max(range(-most, most + 1, 4), key=lambda d: correlation(render, export, d, start, length, 4))
    lag = max(range(coarse - 8, coarse + 9), key=lambda d: correlation(render, export, d, start, length))
    first, last = max(0, -lag), total - max(0, lag)
    render_cut = [c[first:last] for c in render]
    export_cut = [c[first + lag:last + lag] for c in export]
    write_wav(render_out, rate, render_cut)
    write_wav(export_out, rate, export_cut)

    # From which 20 ms on is every one within -100 dB of the render?
    window, settled = rate // 50, None
    for at in range(len(render_cut[0]) - window, -1, -window):
        error = energy = 0.0
        for r, e in zip(render_cut, export_cut):
            error += sum((x - y) ** 2 for x, y in zip(r[at:at + window], e[at:at + window]))
            energy += sum(map(operator.mul, r[at:at + window], r[at:at + window]))
        if error > energy * 1e-10:
            break
        settled = at
    print("lag=%d" % lag)
    print("settled=%s" % ("never" if settled is None else "%.2f" % ((settled + first) / rate)))
    return 0


def main(argv):
    command, arguments = argv[1] if len(argv) > 1 else "", argv[2:]
    if command == "registry" and len(arguments) == 2:
        return registry(*arguments)
    if command == "presets" and len(arguments) >= 4:
        return presets(arguments[0], arguments[1], arguments[2], arguments[3:])
    if command == "session" and len(arguments) >= 3:
        return session(arguments[0], arguments[1], arguments[2:])
    if command == "align" and len(arguments) == 4:
        return align(*arguments)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
