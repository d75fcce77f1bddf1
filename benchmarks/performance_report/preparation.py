"""What the host waits for outside the audio callback: prepareToPlay, and
constructing the processor and its editor. Wall-clock time, as the host sees it."""

from .formatting import table
from .grid import CHAIN_STYLES, style_title


def preparation(results, names):
    """The section: prepareToPlay per style and block, then the lifetimes."""
    out = ["## Preparation, construction and the editor\n"]
    out.append("Wall-clock time, as the host waits for it. `prepareToPlay` at 48 kHz, stereo, with the style's "
               "response already held (it builds a new convolution engine each time):\n")
    out.append(table(["Style", "32", "128", "512", "2048"], prepare_rows(results, names)))
    out.append("")
    out.append(table(["", "Wall clock", "CPU of this thread"], lifetime_rows(results)))
    out.append("\nThe processor's wall-clock time is mostly waiting: its convolution starts a background "
               "loader thread, which polls every 10 ms and has to be stopped again.\n")
    return out


def prepare_rows(results, names):
    """prepareToPlay's wall clock per style and block."""
    rows = []
    for style in CHAIN_STYLES:
        cells = []
        for block in [32, 128, 512, 2048]:
            entry = results.find("prepareToPlay", style=style, block=block)
            cells.append(f"{results.seconds(entry, 'real_time') * 1e3:.2f} ms" if entry else "–")
        rows.append([style_title(style, names)] + cells)
    return rows


def lifetime_rows(results):
    """Constructing and destroying the processor, and its editor."""
    rows = []
    for function, label in [("processorLifetime", "Construct and destroy the processor"),
                            ("editorLifetime", "`createEditor()` and delete the editor (no window)")]:
        entry = results.find(function)
        if entry:
            rows.append([label, f"{results.seconds(entry, 'real_time') * 1e3:.2f} ms",
                         f"{results.seconds(entry, 'cpu_time') * 1e3:.2f} ms"])
    return rows
