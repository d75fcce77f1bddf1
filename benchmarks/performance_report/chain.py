"""The whole processor's cost: processBlock over every style, lo-fi setting,
rate, block size and channel count."""

from .formatting import fmt_factor, table
from .grid import BLOCKS, CHAIN_STYLES, CHANNELS, RATES, style_title, width


def chain_tables(results, names):
    """One table per rate, in times real time."""
    out = ["## `processBlock`, times real time\n"]
    out.append("Seconds of audio processed per second of CPU: 100 means the effect takes 1 % of one core. "
               "Columns are block sizes in samples.\n")
    for rate in RATES:
        out.append(f"### {rate / 1000:g} kHz\n")
        rows = []
        for style in CHAIN_STYLES:
            for lofi in (0, 100):
                for channels in CHANNELS:
                    rows.append([style_title(style, names), str(lofi), width(channels)] + [
                        fmt_factor(results.real_time_factor("processorBlock", block, rate, style=style,
                                                            lofi=lofi, channels=channels))
                        for block in BLOCKS])
        out.append(table(["Style", "Lo-fi", "Signal"] + [str(b) for b in BLOCKS], rows))
        out.append("")
    return out
