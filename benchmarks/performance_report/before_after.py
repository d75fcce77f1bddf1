"""This build against an earlier commit, from the runs scripts/bench.sh makes
of both builds taking turns (compare-{baseline,current}-ROUND-GROUP.json):
taking turns lets a burst of load on the shared machine fall on both, and each
figure is the median over the rounds.
"""

import statistics

from .formatting import table
from .grid import CHAIN_STYLES, style_title
from .results import median_of_rounds, round_count

# The stereo block sizes the comparison measures: (rate, block).
COMPARED_BLOCKS = [(48000, 128), (48000, 512), (96000, 32)]


def before_and_after(baseline, folder, names):
    """The section, or nothing when either build's rounds are missing."""
    before, after = median_of_rounds(folder, "baseline"), median_of_rounds(folder, "current")
    if not before or not after:
        return []
    out = ["## Before and after\n",
           f"This build against commit {baseline}, measured in the same run: both builds' benchmarks take turns "
           f"group by group (one style, or the preparation and style-change cases), {round_count(folder)} rounds in "
           "alternating order, and each figure is the median of its rounds. CPU time per block, µs; the last column "
           "is how many times faster this build is.\n"]
    out += chain_comparison(baseline, before, after, names)
    out += lofi_stage_comparison(baseline, before, after)
    out += preparation_comparison(baseline, before, after, names)
    return out


def chain_comparison(baseline, before, after, names):
    """processBlock of each style with lo-fi off and full, per block."""
    rows = []
    for style in CHAIN_STYLES:
        for lofi in (0, 100):
            for rate, block in COMPARED_BLOCKS:
                extract = block_seconds(style=style, lofi=lofi, rate=rate, block=block, channels=2)
                old, new = median(before, extract), median(after, extract)
                rows.append([style_title(style, names), str(lofi), f"{rate / 1000:g} kHz, {block}",
                             microseconds(old), microseconds(new), speed_up(old, new)])
    return [table(["Style", "Lo-fi", "Stereo blocks", f"{baseline}", "Now", "Speed-up"], rows), ""]


def lofi_stage_comparison(baseline, before, after):
    """The lo-fi stage on its own: what lo-fi 100 adds to the equaliser style."""
    rows = []
    for rate, block in COMPARED_BLOCKS:
        old, new = lofi_stage_seconds(before, rate, block), lofi_stage_seconds(after, rate, block)
        rows.append([f"{rate / 1000:g} kHz, {block}", microseconds(old), microseconds(new), speed_up(old, new)])
    return ["The lo-fi stage alone, as what lo-fi 100 adds to the equaliser style (the two rows above):\n",
            table(["Stereo blocks", f"{baseline}", "Now", "Speed-up"], rows), ""]


def lofi_stage_seconds(rounds, rate, block):
    plain = median(rounds, block_seconds(style=0, lofi=0, rate=rate, block=block, channels=2))
    degraded = median(rounds, block_seconds(style=0, lofi=100, rate=rate, block=block, channels=2))
    return degraded - plain if plain and degraded else None


def preparation_comparison(baseline, before, after, names):
    """The block serving a style change and prepareToPlay, in µs of wall clock or thread CPU."""
    rows = []
    for label, extract in [("Block serving a style change, median wall clock", counter("styleChangeBlock", "median_us")),
                           ("Block serving a style change, worst wall clock", counter("styleChangeBlock", "worst_us")),
                           ("Block serving a style change, median thread CPU", counter("styleChangeBlock", "cpu_median_us")),
                           ("Block serving a style change, worst thread CPU", counter("styleChangeBlock", "cpu_worst_us"))] + [
                           (f"`prepareToPlay`, {style_title(style, names)}, block {block}", wall("prepareToPlay", style=style, block=block))
                           for style in CHAIN_STYLES for block in (128, 512)]:
        old, new = median(before, extract), median(after, extract)
        rows.append([label, f"{old:.0f}" if old else "–", f"{new:.0f}" if new else "–", speed_up(old, new)])
    return [table(["µs", f"{baseline}", "Now", "Speed-up"], rows), ""]


def median(rounds, extract):
    """The median of what extract finds in each round, leaving out the rounds it finds nothing in."""
    values = [v for v in (extract(r) for r in rounds) if v is not None]
    return statistics.median(values) if values else None


def block_seconds(**args):
    """An extractor of a processorBlock case's CPU time per block, in seconds."""
    def extract(results):
        entry = results.find("processorBlock", **args)
        return None if entry is None or entry.get("error_occurred") else results.seconds(entry)
    return extract


def counter(function, name, **args):
    """An extractor of one counter of a case."""
    def extract(results):
        entry = results.find(function, **args)
        return None if entry is None or entry.get("error_occurred") or name not in entry else entry[name]
    return extract


def wall(function, **args):
    """An extractor of a case's wall-clock time, in µs."""
    def extract(results):
        entry = results.find(function, **args)
        return None if entry is None or entry.get("error_occurred") else results.seconds(entry, "real_time") * 1e6
    return extract


def microseconds(seconds):
    return f"{seconds * 1e6:.2f}" if seconds else "–"


def speed_up(old, new):
    return f"{old / new:.2f}" if old and new else "–"
