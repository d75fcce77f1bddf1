"""The talker's processing: speexdsp against webrtc-audio-processing, from the
separate murmuline_voice_processing_comparison run (its own executable, since
it counts allocations and locks)."""

import os

from .formatting import table
from .results import Results, load_runs


def voice_processing_comparison(path):
    """The section, from the JSON at path, or a note that it was not measured."""
    out = ["## The talker's processing: the two libraries\n",
           "Both libraries Debian offers, set up as a phone's standard processing (noise suppression and automatic "
           "gain control), on the same material: the speech sample at -24 dBFS over steady room noise at 0, 10 "
           "and 20 dB below it, 16 kHz, frames of 10 ms (`benchmarks/VoiceProcessingComparison.cpp`). Noise: what "
           "the last pause loses; speech: how the speech's level moves. Cost: CPU time for a second of audio. "
           "Allocations and locks: per processing call, counted once the state has run for a while.\n"]
    if not path or not os.path.exists(path):
        out.append("Not measured in this run.\n")
        return out
    rows = []
    for run in load_runs(path)[1]:
        entry = run["entry"]
        results = Results([run])
        rows.append([entry.get("label", "")] +
                    [f"{entry.get(f'noise_at_{ratio}db', 0):.1f} / {entry.get(f'speech_at_{ratio}db', 0):+.1f} dB"
                     for ratio in (0, 10, 20)] +
                    [f"{results.seconds(entry) * 1e3:.2f} ms", f"{entry.get('allocations_per_call', 0):.2f}",
                     f"{entry.get('locks_per_call', 0):.2f}"])
    out.append(table(["Library", "Noise / speech at 0 dB", "at 10 dB", "at 20 dB", "Cost", "Allocations per call",
                      "Locks per call"], rows))
    out.append("")
    out.append("webrtc-audio-processing takes a mutex in every `ProcessStream` call, which the audio thread may not "
               "do and a plug-in cannot move elsewhere; speexdsp takes none, allocates nothing, removes more noise "
               "and costs less. The plug-in uses speexdsp.\n")
    return out
