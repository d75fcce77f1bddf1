"""The block that serves a style change: loading a new response happens on
the audio thread's watch, so its worst case is set against the block period."""

from .formatting import table


def style_change(results):
    """The section, from the styleChangeBlock case and a settled processorBlock case."""
    change = results.find("styleChangeBlock")
    steady = results.find("processorBlock", style=7, lofi=0, rate=48000, block=128, channels=2)
    out = ["## The block that serves a style change\n"]
    if not change or change.get("error_occurred"):
        out.append("Not measured in this run.\n")
        return out
    period = change["period_us"]
    out.append("48 kHz, 128-sample stereo blocks (a period of "
               f"{period / 1000:.3f} ms), alternating between styles 7 and 14 so that every switch loads a "
               f"response: {change['iterations']} switches, each timed on the wall clock. The serving block "
               "decodes the embedded WAV file, converts it to 48 kHz and queues it; then, after the "
               "convolution's loader has built the new engine, the 25 blocks that follow install it and "
               "cross-fade from the old one (50 ms).\n")

    def us(value):
        return f"{value:.0f} µs ({100 * value / period:.1f} %)"

    rows = [
        ["Serving block, wall clock", us(change["median_us"]), us(change["worst_us"]),
         f"{change['over_period']:.0f} of {change['iterations']}"],
        ["Serving block, CPU time of the thread", us(change["cpu_median_us"]), us(change["cpu_worst_us"]), ""],
        ["The 25 blocks after it, wall clock", us(change["after_median_us"]), us(change["after_worst_us"]), ""],
        ["The 25 blocks after it, CPU time of the thread", us(change["after_cpu_median_us"]),
         us(change["after_cpu_worst_us"]), ""],
    ]
    if steady:
        steady_us = results.seconds(steady) * 1e6
        rows.append(["A settled block of style 7 (process CPU time, from the grid)", us(steady_us), "", ""])
    out.append(table(["", "Median (share of the period)", "Worst (share of the period)", "Longer than the period"],
                     rows))
    out.append("\nThe wall-clock worst case includes every moment the thread was preempted on this shared "
               "machine; the thread's CPU time shows the work itself.\n")
    return out
