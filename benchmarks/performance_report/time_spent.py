"""Where the processor's time goes: its most expensive case, the transforms
under the convolution, and (after the partition schemes) what remains costly
and the lo-fi stage's own cost. The instruction shares come from profiles
taken by hand, which the benchmarks cannot measure; they are kept here as
numbers so the text states them in one place.
"""

from .convolution import comparison
from .formatting import fmt_factor, table
from .grid import BLOCKS, CHAIN_STYLES, CHANNELS, CONVOLUTION_STYLES, RATES, style_title, width

# The real transform size the convolution engine uses for each block size.
FFT_SIZE_OF_BLOCK = {32: 128, 64: 256, 128: 512, 512: 1024, 2048: 4096}

# Instruction shares measured with callgrind on processBlock, 48 kHz, 128-sample stereo blocks,
# the booth style, lo-fi 0: the convolution's share, and within it the multiply-accumulate of the
# partitions (FloatVectorOperations addWithMultiply and subtractWithMultiply).
BOOTH_CONVOLUTION_SHARE = 0.91
BOOTH_ACCUMULATE_SHARE_OF_CONVOLUTION = 0.67
# Shares measured with perf on processBlock, 96 kHz, 32-sample stereo blocks, the phone style, lo-fi 0.
PHONE_96K_32_ACCUMULATE_SHARE = 0.56
PHONE_96K_32_ENGINE_SHARE = 0.18
PHONE_96K_32_TRANSFORM_SHARE = 0.13
PHONE_96K_32_CHAIN_SHARE = 0.03
REMAINING_COST = (
    "**The largest remaining cost** is the booth's convolution at small blocks, and inside it no longer the "
    "transforms but the complex multiply-accumulate over the partitions: callgrind puts "
    f"{100 * BOOTH_CONVOLUTION_SHARE:.0f} % of the booth's `processBlock` instructions (48 kHz, 128-sample stereo "
    f"blocks) in the convolution and {100 * BOOTH_ACCUMULATE_SHARE_OF_CONVOLUTION:.0f} % of those in "
    "`FloatVectorOperations::addWithMultiply` and `subtractWithMultiply`. With uniform partitions of the block "
    "size every block multiplies and adds the spectra of all the response's partitions, so the cost grows with "
    "the response's length over the block size. What would remove it is fewer, longer partitions for the tail "
    "without the bursts measured above: the tail computed on a background thread ahead of time, within a "
    "latency budget of its own, as zita-convolver does. For the short responses at 96 kHz with 32-sample "
    f"blocks the picture is the same at a smaller scale: perf puts {100 * PHONE_96K_32_ACCUMULATE_SHARE:.0f} % of "
    f"the phone's `processBlock` there in that multiply-accumulate, {100 * PHONE_96K_32_ENGINE_SHARE:.0f} % in the "
    f"engine's own loops, {100 * PHONE_96K_32_TRANSFORM_SHARE:.0f} % in FFTW's transforms and "
    f"{100 * PHONE_96K_32_CHAIN_SHARE:.0f} % in the chain around the convolution. All but the last are JUCE's "
    "engine at work, and with partitions of the host's block size nothing in it is left to choose.\n")


def where_the_time_goes(results, names):
    """The section's start: the most expensive case, then the transforms."""
    return ["## Where the time goes\n"] + most_expensive_case(results, names) + transforms(results)


def most_expensive_case(results, names):
    """The processorBlock case with the lowest times-real-time factor, against the bare convolution there."""
    worst = None
    for style in CHAIN_STYLES:
        for lofi in (0, 100):
            for rate in RATES:
                for block in BLOCKS:
                    for channels in CHANNELS:
                        factor = results.real_time_factor("processorBlock", block, rate, style=style, lofi=lofi,
                                                          channels=channels)
                        if factor and (worst is None or factor < worst[0]):
                            worst = (factor, style, lofi, rate, block, channels)
    if not worst:
        return []
    factor, style, lofi, rate, block, channels = worst
    text = (f"The most expensive case measured is {style_title(style, names)}, lo-fi {lofi}, "
            f"{rate / 1000:g} kHz, {block}-sample {width(channels)} blocks: {fmt_factor(factor)} times "
            f"real time, {100 / factor:.1f} % of one core.")
    ratio = comparison(results, style, rate, block, channels, "chain_over_bare") if style in CONVOLUTION_STYLES else None
    if ratio:
        text += (f" There the chain without lo-fi costs {ratio:.2f} times what the bare JUCE convolution "
                 "alone costs.")
    return [text + "\n"]


def transforms(results):
    """juce::dsp::FFT against FFTW called directly, at the sizes the engine uses."""
    out = ["`juce::dsp::FFT` runs on FFTW (`JUCE_DSP_USE_STATIC_FFTW`, Debian's `libfftw3f.a` linked into "
           "every binary with its symbols kept inside). The engine does one forward and one inverse real "
           "transform per channel and block, of 4 × the block for blocks up to 128 samples and 2 × above. "
           "The same transform pairs through `juce::dsp::FFT`, against FFTW called directly with the plan "
           "JUCE makes (a ratio near 1 shows JUCE is on FFTW):\n"]
    rows = []
    for block in BLOCKS:
        size = FFT_SIZE_OF_BLOCK[block]
        entry = results.find("realTransformPair", size=size)
        if entry and not entry.get("error_occurred"):
            rows.append([str(block), str(size), f"{entry['juce_us']:.2f} µs", f"{entry['fftw_us']:.2f} µs",
                         f"{entry['juce_over_fftw']:.2f}"])
    if rows:
        out.append(table(["Block", "Transform size", "`juce::dsp::FFT`, forward + inverse", "FFTW directly",
                          "Ratio"], rows))
        out.append("")
    return out


def remaining_costs(results):
    """The largest remaining cost, then the lo-fi stage's where measured."""
    return [REMAINING_COST] + lofi_stage(results)


def lofi_stage(results):
    """What lo-fi 100 adds to the equaliser style at 48 kHz, against what the booth's convolution adds."""
    plain = results.real_time_factor("processorBlock", 128, 48000, style=0, lofi=0, channels=2)
    degraded = results.real_time_factor("processorBlock", 128, 48000, style=0, lofi=100, channels=2)
    booth = results.real_time_factor("processorBlock", 128, 48000, style=14, lofi=0, channels=2)
    if not (plain and degraded and booth):
        return []
    return ["The lo-fi stage, the largest cost that is the processor's own: at 48 kHz with 128-sample "
            f"stereo blocks it takes the equaliser style from {fmt_factor(plain)} to {fmt_factor(degraded)} "
            f"times real time, {100 * (1 / degraded - 1 / plain):.2f} % of a core, against "
            f"{100 * (1 / booth - 1 / plain):.2f} % that the booth's convolution adds. Per sample it draws "
            "two random numbers and per channel one more (the same draws as `juce::Random`, each reached from "
            "the sample's first seed by a multiplier of its own, so that they do not wait on one another), "
            "rounds, and runs two clippers (a Padé tanh in double, in a loop without branches that the "
            "compiler vectorises); the sines and the first clipper run only for the samples the "
            "sample-and-hold keeps; the three low-pass filters of both channels run in one loop, their six "
            "recursions overlapping. Of what remains, perf (48 kHz, 512-sample stereo blocks) puts about 45 % "
            "in the draws, the hold and the rounding, 35 % in the clippers and 20 % in the filters.\n"]
