"""The chain against its floor and a peer: the processor, a bare JUCE
convolution, zita-convolver and a non-uniform JUCE convolution on the same
response, from the convolutionComparison cases (which take turns so that the
machine's load weighs on all of them alike).
"""

from .formatting import fmt_factor, fmt_ratio, table
from .grid import BLOCKS, CHANNELS, CONVOLUTION_STYLES, RATES, style_title, width

INTRODUCTION = (
    "Four contenders on the same response as the style (decoded and converted by the processor's own "
    "loader; the JUCE ones loaded with `Stereo::yes`, `Trim::yes`, `Normalise::yes` and prepared with "
    "the processor's `ProcessSpec`), taking turns of 10 ms of audio each so that the machine's load weighs on "
    "all of them alike:\n\n"
    "- **chain**: the processor, lo-fi 0;\n"
    "- **bare**: a default `juce::dsp::Convolution` (zero latency, uniform partitions of the block "
    "size), the floor the chain adds to;\n"
    "- **zita**: zita-convolver 4 with its smallest partition at the block size (64 for 32-sample "
    "blocks, its minimum, so there it is not free of latency and hands every other block to a "
    "thread), partitions up to 8192, its longer partitions on its own threads (their CPU time "
    "counted), `process (true)` so that none is skipped;\n"
    "- **head 1024**: `juce::dsp::Convolution` with `NonUniform { 1024 }` (see the end).\n\n"
    "A ratio is the chain's CPU time per block over the other's: 1.00 means the chain costs no more "
    "than that convolution alone. The chain's own figures here come from these turns and differ a "
    "little from the table above.\n")

# Each table: its title, the counter it shows and how.
COMPARISON_TABLES = [("Chain / bare JUCE convolution", "chain_over_bare", fmt_ratio),
                     ("Chain / zita-convolver", "chain_over_zita", fmt_ratio),
                     ("Bare JUCE convolution, times real time", "bare_xrt", fmt_factor),
                     ("zita-convolver, times real time", "zita_xrt", fmt_factor)]


def comparison(results, style, rate, block, channels, counter):
    """One counter of a convolutionComparison case, or None where it was not measured."""
    entry = results.find("convolutionComparison", style=style, rate=rate, block=block, channels=channels)
    if entry is None or entry.get("error_occurred") or counter not in entry:
        return None
    return entry[counter]


def convolution_comparison(results, names):
    """The section: a table per counter, then the responses' lengths."""
    out = ["## Against the bare convolution and zita-convolver\n", INTRODUCTION]
    header = ["Style", "kHz", "Signal"] + [str(b) for b in BLOCKS]
    for title, counter, formatter in COMPARISON_TABLES:
        out.append(f"### {title}\n")
        out.append(table(header, comparison_rows(results, names, counter, formatter)))
        out.append("")
    out += response_lengths(results, names)
    return out


def comparison_rows(results, names, counter, formatter):
    rows = []
    for style in CONVOLUTION_STYLES:
        for rate in RATES:
            for channels in CHANNELS:
                rows.append([style_title(style, names), f"{rate / 1000:g}", width(channels)] + [
                    formatter(comparison(results, style, rate, block, channels, counter)) for block in BLOCKS])
    return rows


def response_lengths(results, names):
    """The responses' lengths after trimming, where measured."""
    lengths = []
    for style in CONVOLUTION_STYLES:
        for rate in RATES:
            value = comparison(results, style, rate, 128, 2, "ir_samples")
            if value:
                lengths.append(f"{style_title(style, names)} at {rate / 1000:g} kHz: {value:.0f}")
    if lengths:
        return ["Response lengths after trimming, in samples: " + "; ".join(lengths) + ".\n"]
    return []
