"""Jitter: what the playout buffer, the late packets' concealment and the time
scaling add to a call (networkJitter), and the two adaptive playout buffers
Debian offers fed the same arrivals (murmuline_playout_buffer_comparison)."""

import os

from .formatting import table

RATE = 48000
BLOCKS = (128, 512)
SPREADS = (60, 200)


def jitter_section(results, comparison_path):
    """The section: the cost table where networkJitter ran, the comparison where its table was written."""
    out = ["## Jitter: the playout buffers\n",
           "What jitter adds to a call: the codec through the whole processor as in the network table above "
           "(processing Off, 48 kHz stereo), with the jitter at 60 and 200 ms against the same call without it, "
           "as a share of one core (process CPU time). Little: the buffer decides with a few steps a packet, "
           "and the time scaling copies samples except where the voice is hurried or dragged, where it searches a "
           "pitch period every few periods.\n"]
    rows = []
    codec = None
    for entry_codec in sorted({run["args"]["codec"] for run in results.runs if run["function"] == "networkJitter"}):
        codec = entry_codec
        label = results.find("networkJitter", codec=codec, jitter=0, block=128).get("label", str(codec))
        row = [f"{codec} {label}"]
        for block in BLOCKS:
            without = results.find("networkJitter", codec=codec, jitter=0, block=block)
            for spread in SPREADS:
                entry = results.find("networkJitter", codec=codec, jitter=spread, block=block)
                if entry is None or without is None:
                    row.append("–")
                    continue
                share = 100 * (results.seconds(entry) - results.seconds(without)) / (block / RATE)
                row.append(f"{share:.2f} %")
        rows.append(row)
    if codec is None:
        out.append("Not measured in this run.\n")
    else:
        out.append(table(["Codec"] + [f"{spread} ms at {block}" for block in BLOCKS for spread in SPREADS], rows))
        out.append("")

    out.append("The two adaptive playout buffers Debian offers, fed the same arrivals: five minutes of 20 ms packets "
               "at 8 kHz on the stage's delay model (`benchmarks/PlayoutBufferComparison.cpp`). Late: packets not "
               "there at their turn; depth: how far behind the arrivals the buffer plays; grows and shrinks: how often "
               "it changes its depth by half a packet or more, each of which the stage turns into the voice dragging "
               "or hurrying.\n")
    if not comparison_path or not os.path.exists(comparison_path):
        out.append("Not measured in this run.\n")
        return out
    with open(comparison_path, encoding="utf-8") as comparison:
        out.append(comparison.read())
    out.append("spandsp's buffer sits at nearly the whole spread and shrinks at most once in ten seconds (its rule): "
               "few packets are late, but the voice is delayed by the whole spread and almost never moves. speexdsp's "
               "picks the depth that costs least against the packets it would make late, about two fifths of the "
               "spread, and follows the path several times a minute: the hurrying and dragging of a poor connection. "
               "The stage uses speexdsp's.\n")
    return out
