"""Partition schemes of juce::dsp::Convolution, to see whether any would beat
the default (uniform partitions of the host's block) for every response a
style may switch to on the audio thread."""

from .formatting import table
from .grid import CONVOLUTION_STYLES, style_title

# A win must exceed the spread of some ten per cent that this shared machine shows between runs.
WIN_MARGIN = 0.9
PARTITION_SCHEMES = [("Uniform, the block", 1, 0), ("Uniform, 2 × block", 2, 0), ("Uniform, 4 × block", 4, 0),
                     ("Head 256", 1, 256), ("Head 1024", 1, 1024)]


def partition_scheme(results, names):
    """The section: each scheme's cost per case and where it wins, then the conclusion."""
    out = ["## Partition scheme\n",
           "Every scheme here is `juce::dsp::Convolution` without latency. **Uniform, the block** is the default "
           "construction prepared with the host's block size, as shipped. **Uniform, 2 × / 4 × block** is the same "
           "construction prepared for a longer block than the host then sends: each call transforms a whole "
           "partition, and the multiply-accumulate over the response runs once per partition. **Head** is "
           "`NonUniform { head }`: the head at the block size, the rest in partitions of the head's length, "
           "worked off in a burst once per head. Stereo, each block timed on its own (thread CPU time, µs); "
           "the longer partitions and the tails repeat their work in a cycle of blocks, so the figures are, per "
           "position in that cycle, the median over the cycles: typical (their mean) / costliest (the largest). "
           "A scheme wins where both figures are at least ten per cent below the default's (the spread between "
           "runs on this machine) and its output agrees with the default's to -100 dB.\n"]
    rows, winners_by_case = scheme_rows(results, names)
    out.append(table(["Style", "kHz", "Block"] + [label for label, _, _ in PARTITION_SCHEMES] + ["Wins"], rows))
    out.append("")
    out.append(conclusion(results, winners_by_case) + "\n")
    return out


def scheme_rows(results, names):
    """A row per style, rate and block, and the schemes that win in each (rate, block), one set per style."""
    rows = []
    winners_by_case = {}
    for style in CONVOLUTION_STYLES:
        for rate in (48000, 96000):
            for block in (32, 64, 128, 512):
                uniform = results.find("partitionScheme", style=style, rate=rate, block=block, partition=block, head=0)
                cells, wins = [], []
                for label, factor, head in PARTITION_SCHEMES:
                    entry = results.find("partitionScheme", style=style, rate=rate, block=block,
                                         partition=factor * block, head=head)
                    if entry is None or entry.get("error_occurred") or "typical_us" not in entry:
                        cells.append("–")
                        continue
                    cells.append(f"{entry['typical_us']:.1f} / {entry['costliest_us']:.1f}")
                    if (uniform and (factor, head) != (1, 0) and "typical_us" in uniform
                            and entry["typical_us"] < WIN_MARGIN * uniform["typical_us"]
                            and entry["costliest_us"] < WIN_MARGIN * uniform["costliest_us"]
                            and entry["difference_db"] <= -100):
                        wins.append(label)
                winners_by_case.setdefault((rate, block), []).append(set(wins))
                rows.append([style_title(style, names), f"{rate / 1000:g}", str(block)] + cells
                            + [", ".join(wins) or "none"])
    return rows, winners_by_case


def conclusion(results, winners_by_case):
    """How closely the schemes agree, and whether a scheme could be taken for every response."""
    differences = [e["difference_db"] for e in (r["entry"] for r in results.runs if r["function"] == "partitionScheme")
                   if "difference_db" in e and e["difference_db"] > -300]
    everywhere = {case: set.intersection(*sets) for case, sets in winners_by_case.items() if sets}
    common = [f"{rate / 1000:g} kHz, {block}: {', '.join(sorted(wins))}" for (rate, block), wins in everywhere.items() if wins]
    text = ""
    if differences:
        text += f"Every scheme agrees with the default to {max(differences):.0f} dB or better. "
    text += ("The partition is fixed when the convolution is prepared, while the style, and with it the response, "
             "changes later on the audio thread; so a scheme can only be taken where it wins for the phone's "
             "response (about 2,000 samples at 48 kHz, like those of 14 of the 16 styles) and the booth's (about 15,000) alike. ")
    text += ("In this run that is so for " + "; ".join(common) + ", where this build still keeps the default "
             "construction: a choice by rate and block alone is not made." if common else
             "That is nowhere the case: longer partitions and heads win for the booth at small blocks, where its "
             "multiply-accumulate dominates, and lose for the short responses, whose cost there is mostly the "
             "transforms. The default construction stays.")
    return text
