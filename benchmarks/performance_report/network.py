"""The network stage: what the simulated call (codec, Voice Processing, DTX)
adds to the processor, as a share of one core, against an earlier commit where
scripts/bench.sh measured one, and what preparing the stage costs."""

import statistics

from .formatting import table
from .grid import CHAIN_STYLES
from .results import median_of_rounds

PROCESSING_STEPS = ["Off", "Gentle", "Standard", "Aggressive"]
STAGE_BLOCKS = (128, 512)


def network_stage(results, network_baseline, folder):
    """The section; the comparison with network_baseline only where folder holds its rounds."""
    out = ["## The network stage\n",
           "Each codec through the whole processor, style 7 with lo-fi 0, strength and mix 100 % and no packet "
           "loss, 48 kHz stereo; with each step of Voice Processing (and DTX on where the codec has it). The "
           "figures are the stage's own share of one core (process CPU time): what the call adds to the processor "
           "without it (codec Off, processing Off).\n"]
    rows = share_rows(results)
    if not rows:
        out.append("Not measured in this run.\n")
        return out
    out.append(table(["Codec"] + [f"{step} at {block}" for block in STAGE_BLOCKS for step in PROCESSING_STEPS], rows))
    out.append("")

    if folder:
        before, after = median_of_rounds(folder, "network-baseline"), median_of_rounds(folder, "network-current")
    else:
        before, after = [], []
    if network_baseline and before and after:
        out += against_baseline(results, network_baseline, before, after)
    out += preparation(results)
    return out


def measured_codecs(results, first):
    """(number, 'number name') of each codec measured, from first on."""
    codecs = []
    codec = first
    while results.find("networkCodec", codec=codec, block=128, processing=0) is not None:
        label = results.find("networkCodec", codec=codec, block=128, processing=0).get("label", "").split(",")[0]
        codecs.append((codec, f"{codec} {label}"))
        codec += 1
    return codecs


def share_rows(results):
    """Each codec's share of a core per processing step and block, over the processor without the stage."""
    off = {block: results.real_time_factor("networkCodec", block, 48000, codec=0, processing=0) for block in STAGE_BLOCKS}

    def share(factor, block):
        return None if not factor or not off[block] else 100 / factor - 100 / off[block]

    rows = []
    for codec, title in measured_codecs(results, 0):
        row = [title]
        for block in STAGE_BLOCKS:
            for processing in range(len(PROCESSING_STEPS)):
                value = share(results.real_time_factor("networkCodec", block, 48000, codec=codec, processing=processing), block)
                row.append("–" if value is None or (codec == 0 and processing == 0) else f"{value:.2f} %")
        rows.append(row)
    return rows


def against_baseline(results, network_baseline, before, after):
    """The stage alone at network_baseline against the stage now with Standard processing and DTX."""
    out = [f"Against commit {network_baseline}, before the talker's processing and the resampler laid out "
           "in polyphase: the stage alone then, and now with Standard processing and DTX, the two builds "
           f"taking turns in {len(before)} rounds, medians. The goal was half the old cost or less.\n"]
    rows = []
    for codec, title in measured_codecs(results, 1):
        row = [title]
        for block in STAGE_BLOCKS:
            old = median_share(before, block, codec)
            new = median_share(after, block, codec, processing=2)
            row += ["–" if old is None else f"{old:.2f} %", "–" if new is None else f"{new:.2f} %",
                    "–" if not old or not new else f"{new / old:.2f}"]
        rows.append(row)
    out.append(table(["Codec", f"{network_baseline} at 128", "Now at 128", "Ratio", f"{network_baseline} at 512",
                      "Now at 512", "Ratio"], rows))
    out.append("")
    return out


def median_share(rounds, block, codec, processing=None):
    """The median over the rounds of the stage's share of a core; processing None for a build without it."""
    values = []
    for r in rounds:
        without = {} if processing is None else {"processing": 0}
        extra = {} if processing is None else {"processing": processing}
        base = r.real_time_factor("networkCodec", block, 48000, codec=0, **without)
        factor = r.real_time_factor("networkCodec", block, 48000, codec=codec, **extra)
        if base and factor:
            values.append(100 / factor - 100 / base)
    return statistics.median(values) if values else None


def preparation(results):
    """Preparing the stage, and a new processor's first prepareToPlay, which prepares it."""
    rows = []
    for again, label in [(0, "A new stage: every codec's coders made for both channels"),
                         (1, "The same stage prepared again at the same rate and channel count")]:
        entry = results.find("networkStagePreparation", again=again)
        if entry and not entry.get("error_occurred"):
            seconds = results.seconds(entry, "real_time")
            rows.append([label, f"{seconds * 1e3:.2f} ms" if seconds >= 1e-3 else f"{seconds * 1e9:.0f} ns"])
    for style in CHAIN_STYLES:
        for block in (128, 512):
            entry = results.find("firstPrepareToPlay", style=style, block=block)
            if entry and not entry.get("error_occurred"):
                rows.append([f"A new processor's first `prepareToPlay`, style {style}, block {block}",
                             f"{results.seconds(entry, 'real_time') * 1e3:.2f} ms"])
    if not rows:
        return []
    return ["Preparing, 48 kHz stereo, wall clock. The stage makes every codec's state when first prepared, "
            "so that choosing a codec on the audio thread allocates nothing; prepared again alike, as by "
            "the `prepareToPlay` figures above, it keeps them and only starts a new call.\n",
            table(["", "Wall clock"], rows), ""]
