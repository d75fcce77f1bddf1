"""The cases the benchmark suite measures, and how the page names them."""

RATES = [44100, 48000, 96000]
BLOCKS = [32, 64, 128, 512, 2048]
CHANNELS = [1, 2]
CHAIN_STYLES = [0, 7, 14]
CONVOLUTION_STYLES = [7, 14]
STYLE_KIND = {0: "equaliser", 7: "phone", 14: "booth"}


def style_names(results):
    """Each measured style's name, as the benchmarks label it."""
    names = {}
    for style in CHAIN_STYLES:
        entry = results.find("processorBlock", style=style)
        names[style] = entry.get("label", "") if entry else ""
    return names


def style_title(style, names):
    """'7 iPhone 12 (phone)': number, name and kind of a style."""
    name = names.get(style, "")
    return f"{style} {name} ({STYLE_KIND[style]})" if name else f"{style} ({STYLE_KIND[style]})"


def width(channels):
    return "mono" if channels == 1 else "stereo"
