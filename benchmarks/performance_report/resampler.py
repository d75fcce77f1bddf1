"""Resampling to and from the narrowband codecs' 8 kHz: the kernel the
network stage uses against speexdsp, soxr and libsamplerate."""

from .formatting import table


def resampler_comparison(results):
    """The section: each candidate at each host rate, then the choice."""
    out = ["## Resampling: the kernel here against the libraries\n",
           "Each candidate takes the host rate down to 8 kHz and back, as the narrowband codecs' calls do "
           "(`benchmarks/ResamplerComparison.cpp`). Pass band: the largest deviation of a tone from 100 Hz to "
           "3.4 kHz (85 % of 4 kHz, where the kernel here stops passing). Folded back: the loudest a tone above "
           "4 kHz comes out of the way down, against its own level. Latency: the round trip in a stream, "
           "where it lines up plus what the library still holds when the input ends; the plug-in reports its "
           "latency in whole samples, so a fractional one cannot be compensated exactly. Cost: process CPU time "
           "for the round trip of one second of one channel.\n"]
    rows = []
    for rate in (44100, 48000, 96000):
        candidate = 0
        while (entry := results.find("resamplerComparison", candidate=candidate, rate=rate)) is not None:
            latency = entry.get("round_trip_latency")
            whole = latency is not None and abs(latency - round(latency)) < 0.05
            rows.append([f"{rate / 1000:g} kHz", entry.get("label", ""), f"{entry.get('passband_ripple_db', 0):.3f} dB",
                         f"{entry.get('folded_back_db', 0):.0f} dB",
                         "–" if latency is None else (f"{round(latency)}" if whole else f"{latency:.2f}, not whole"),
                         f"{results.seconds(entry) * 1e3:.2f} ms"])
            candidate += 1
    if not rows:
        out.append("Not measured in this run.\n")
        return out
    out.append(table(["Host", "Candidate", "Pass band", "Folded back", "Latency (samples)", "Cost"], rows))
    out.append("")
    out.append("soxr folds back least and costs least, but in a stream it holds back thousands of samples. "
               "speexdsp at its default quality folds back less than the kernel here and costs less at 48 kHz, but "
               "at 44.1 kHz its latency is a fraction of a sample off any whole number, which no host can compensate "
               "exactly, and it costs several times as much there. libsamplerate costs ten to seventy times as much. "
               "None matches the kernel here on every count at every rate, so the stage keeps it, laid out in "
               "polyphase; its latency is the lowest of all.\n")
    return out
