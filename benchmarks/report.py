#!/usr/bin/env python3
"""Turns the JSON output of murmuline_benchmarks into docs/performance.md (on stdout)."""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys

RATES = [44100, 48000, 96000]
BLOCKS = [32, 64, 128, 512, 2048]
CHANNELS = [1, 2]
CHAIN_STYLES = [0, 7, 14]
CONVOLUTION_STYLES = [7, 14]
STYLE_KIND = {0: "equaliser", 7: "phone", 14: "booth"}
FFT_SIZE_OF_BLOCK = {32: 128, 64: 256, 128: 512, 512: 1024, 2048: 4096}


def parse_name(run_name):
    """'processorBlock/style:0/lofi:0/.../process_time' -> ('processorBlock', {'style': 0, ...})."""
    parts = run_name.split("/")
    args = {}
    for part in parts[1:]:
        if ":" in part:
            key, value = part.split(":", 1)
            try:
                args[key] = int(value)
            except ValueError:
                args[key] = value
    return parts[0], args


def load_runs(path):
    with open(path) as f:
        data = json.load(f)

    # With repetitions, keep the median of each case; a single run stands for itself.
    chosen = {}
    for entry in data["benchmarks"]:
        if entry.get("error_occurred"):
            chosen[entry["run_name"]] = entry
            continue
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                chosen[entry["run_name"]] = entry
        elif entry["run_name"] not in chosen or chosen[entry["run_name"]].get("run_type") != "aggregate":
            chosen.setdefault(entry["run_name"], entry)

    runs = []
    for run_name, entry in chosen.items():
        function, args = parse_name(run_name)
        runs.append({"function": function, "args": args, "entry": entry})
    return data["context"], runs


class Results:
    def __init__(self, runs):
        self.runs = runs

    def find(self, function, **args):
        for run in self.runs:
            if run["function"] == function and all(run["args"].get(k) == v for k, v in args.items()):
                return run["entry"]
        return None

    def seconds(self, entry, which="cpu_time"):
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        return entry[which] * scale

    def real_time_factor(self, function, block, rate, **args):
        entry = self.find(function, block=block, rate=rate, **args)
        if entry is None or entry.get("error_occurred"):
            return None
        return (block / rate) / self.seconds(entry)


def fmt_factor(value):
    if value is None:
        return "–"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def package_version(package):
    return command_output(["dpkg-query", "-W", "-f=${Version}", package]) or "not installed"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def memory_total():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal"):
                    return f"{int(line.split()[1]) / 1024 / 1024:.0f} GiB"
    except OSError:
        pass
    return "unknown"


def compiler(build_dir):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    return command_output([path, "--version"]).splitlines()[0]
    except (OSError, IndexError):
        pass
    return "unknown"


def style_names(results):
    names = {}
    for style in CHAIN_STYLES:
        entry = results.find("processorBlock", style=style)
        names[style] = entry.get("label", "") if entry else ""
    return names


def style_title(style, names):
    name = names.get(style, "")
    return f"{style} {name} ({STYLE_KIND[style]})" if name else f"{style} ({STYLE_KIND[style]})"


def width(channels):
    return "mono" if channels == 1 else "stereo"


def median_of_rounds(folder, side):
    """The results a build gave in each of its runs (compare-SIDE-ROUND-GROUP.json), one per group and round."""
    rounds = []
    for name in sorted(os.listdir(folder)):
        if name.startswith(f"compare-{side}-") and name.endswith(".json"):
            rounds.append(Results(load_runs(os.path.join(folder, name))[1]))
    return rounds


def round_count(folder):
    return len({name.split("-")[2] for name in os.listdir(folder) if name.startswith("compare-current-")})


def before_and_after(baseline, folder, names):
    before, after = median_of_rounds(folder, "baseline"), median_of_rounds(folder, "current")
    if not before or not after:
        return []

    def median(rounds, extract):
        values = [v for v in (extract(r) for r in rounds) if v is not None]
        return statistics.median(values) if values else None

    def block_seconds(**args):
        def extract(results):
            entry = results.find("processorBlock", **args)
            return None if entry is None or entry.get("error_occurred") else results.seconds(entry)
        return extract

    def speed_up(old, new):
        return f"{old / new:.2f}" if old and new else "–"

    out = ["## Before and after\n",
           f"This build against commit {baseline}, measured in the same run: both builds' benchmarks take turns "
           f"group by group (one style, or the preparation and style-change cases), {round_count(folder)} rounds in "
           "alternating order, and each figure is the median of its rounds. CPU time per block, µs; the last column "
           "is how many times faster this build is.\n"]
    rows = []
    for style in CHAIN_STYLES:
        for lofi in (0, 100):
            for rate, block in [(48000, 128), (48000, 512), (96000, 32)]:
                extract = block_seconds(style=style, lofi=lofi, rate=rate, block=block, channels=2)
                old, new = median(before, extract), median(after, extract)
                rows.append([style_title(style, names), str(lofi), f"{rate / 1000:g} kHz, {block}",
                             f"{old * 1e6:.2f}" if old else "–", f"{new * 1e6:.2f}" if new else "–", speed_up(old, new)])
    out.append(table(["Style", "Lo-fi", "Stereo blocks", f"{baseline}", "Now", "Speed-up"], rows))
    out.append("")

    # The lo-fi stage on its own: what lo-fi 100 adds to the equaliser style.
    rows = []
    for rate, block in [(48000, 128), (48000, 512), (96000, 32)]:
        def stage(rounds):
            plain = median(rounds, block_seconds(style=0, lofi=0, rate=rate, block=block, channels=2))
            degraded = median(rounds, block_seconds(style=0, lofi=100, rate=rate, block=block, channels=2))
            return degraded - plain if plain and degraded else None
        old, new = stage(before), stage(after)
        rows.append([f"{rate / 1000:g} kHz, {block}", f"{old * 1e6:.2f}" if old else "–",
                     f"{new * 1e6:.2f}" if new else "–", speed_up(old, new)])
    out.append("The lo-fi stage alone, as what lo-fi 100 adds to the equaliser style (the two rows above):\n")
    out.append(table(["Stereo blocks", f"{baseline}", "Now", "Speed-up"], rows))
    out.append("")

    def counter(function, name, **args):
        def extract(results):
            entry = results.find(function, **args)
            return None if entry is None or entry.get("error_occurred") or name not in entry else entry[name]
        return extract

    def wall(function, **args):
        def extract(results):
            entry = results.find(function, **args)
            return None if entry is None or entry.get("error_occurred") else results.seconds(entry, "real_time") * 1e6
        return extract

    rows = []
    for label, extract in [("Block serving a style change, median wall clock", counter("styleChangeBlock", "median_us")),
                           ("Block serving a style change, worst wall clock", counter("styleChangeBlock", "worst_us")),
                           ("Block serving a style change, median thread CPU", counter("styleChangeBlock", "cpu_median_us")),
                           ("Block serving a style change, worst thread CPU", counter("styleChangeBlock", "cpu_worst_us"))] + [
                           (f"`prepareToPlay`, {style_title(style, names)}, block {block}", wall("prepareToPlay", style=style, block=block))
                           for style in CHAIN_STYLES for block in (128, 512)]:
        old, new = median(before, extract), median(after, extract)
        rows.append([label, f"{old:.0f}" if old else "–", f"{new:.0f}" if new else "–", speed_up(old, new)])
    out.append(table(["µs", f"{baseline}", "Now", "Speed-up"], rows))
    out.append("")
    return out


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


PROCESSING_STEPS = ["Off", "Gentle", "Standard", "Aggressive"]


def network_stage(results, network_baseline, folder):
    out = ["## The network stage\n",
           "Each codec through the whole processor, style 7 with lo-fi 0, strength and mix 100 % and no packet "
           "loss, 48 kHz stereo; with each step of Voice Processing (and DTX on where the codec has it). The "
           "figures are the stage's own share of one core (process CPU time): what the call adds to the processor "
           "without it (codec Off, processing Off).\n"]
    off = {block: results.real_time_factor("networkCodec", block, 48000, codec=0, processing=0) for block in (128, 512)}

    def share(factor, block):
        return None if not factor or not off[block] else 100 / factor - 100 / off[block]

    rows = []
    codec = 0
    while results.find("networkCodec", codec=codec, block=128, processing=0) is not None:
        label = results.find("networkCodec", codec=codec, block=128, processing=0).get("label", "").split(",")[0]
        row = [f"{codec} {label}"]
        for block in (128, 512):
            for processing in range(len(PROCESSING_STEPS)):
                value = share(results.real_time_factor("networkCodec", block, 48000, codec=codec, processing=processing), block)
                row.append("–" if value is None or (codec == 0 and processing == 0) else f"{value:.2f} %")
        rows.append(row)
        codec += 1
    if not rows:
        out.append("Not measured in this run.\n")
        return out
    out.append(table(["Codec"] + [f"{step} at {block}" for block in (128, 512) for step in PROCESSING_STEPS], rows))
    out.append("")

    before, after = median_of_rounds(folder, "network-baseline") if folder else [], median_of_rounds(folder, "network-current") if folder else []
    if network_baseline and before and after:
        def median_share(rounds, block, codec, processing=None):
            values = []
            for r in rounds:
                without = {} if processing is None else {"processing": 0}
                extra = {} if processing is None else {"processing": processing}
                base = r.real_time_factor("networkCodec", block, 48000, codec=0, **without)
                factor = r.real_time_factor("networkCodec", block, 48000, codec=codec, **extra)
                if base and factor:
                    values.append(100 / factor - 100 / base)
            return statistics.median(values) if values else None

        out.append(f"Against commit {network_baseline}, before the talker's processing and the resampler laid out "
                   "in polyphase: the stage alone then, and now with Standard processing and DTX, the two builds "
                   f"taking turns in {len(before)} rounds, medians. The goal was half the old cost or less.\n")
        rows = []
        codec = 1
        while results.find("networkCodec", codec=codec, block=128, processing=0) is not None:
            label = results.find("networkCodec", codec=codec, block=128, processing=0).get("label", "").split(",")[0]
            row = [f"{codec} {label}"]
            for block in (128, 512):
                old = median_share(before, block, codec)
                new = median_share(after, block, codec, processing=2)
                row += ["–" if old is None else f"{old:.2f} %", "–" if new is None else f"{new:.2f} %",
                        "–" if not old or not new else f"{new / old:.2f}"]
            rows.append(row)
            codec += 1
        out.append(table(["Codec", f"{network_baseline} at 128", "Now at 128", "Ratio", f"{network_baseline} at 512",
                          "Now at 512", "Ratio"], rows))
        out.append("")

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
    if rows:
        out.append("Preparing, 48 kHz stereo, wall clock. The stage makes every codec's state when first prepared, "
                   "so that choosing a codec on the audio thread allocates nothing; prepared again alike, as by "
                   "the `prepareToPlay` figures above, it keeps them and only starts a new call.\n")
        out.append(table(["", "Wall clock"], rows))
        out.append("")
    return out


def voice_processing_comparison(path):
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


def resampler_comparison(results):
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


# A win must exceed the spread of some ten per cent that this shared machine shows between runs.
WIN_MARGIN = 0.9
PARTITION_SCHEMES = [("Uniform, the block", 1, 0), ("Uniform, 2 × block", 2, 0), ("Uniform, 4 × block", 4, 0),
                     ("Head 256", 1, 256), ("Head 1024", 1, 1024)]


def partition_scheme(results, names):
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
    out.append(table(["Style", "kHz", "Block"] + [label for label, _, _ in PARTITION_SCHEMES] + ["Wins"], rows))
    out.append("")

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
    out.append(text + "\n")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--min-time", default="")
    parser.add_argument("--repetitions", default="")
    parser.add_argument("--elapsed", default="")
    parser.add_argument("--baseline", default="", help="the earlier commit measured side by side")
    parser.add_argument("--compare-dir", default="", help="folder of compare-{baseline,current}-ROUND-GROUP.json")
    parser.add_argument("--network-baseline", default="", help="the commit the network stage is measured against")
    parser.add_argument("--voice-processing", default="", help="results of murmuline_voice_processing_comparison")
    options = parser.parse_args()

    context, runs = load_runs(options.results)
    results = Results(runs)
    names = style_names(results)
    out = []

    head = command_output(["git", "rev-parse", "--short", "HEAD"])
    if head and subprocess.run(["git", "diff", "--quiet", "HEAD", "--", "source", "cmake", "CMakeLists.txt",
                                "benchmarks", "resources"]).returncode != 0:
        head += " with uncommitted changes to the measured code"
    load = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))

    out.append("# Performance\n")
    out.append("Generated by `scripts/bench.sh` from the Google Benchmark suite in `benchmarks/`; "
               "do not edit by hand. Rerun with `scripts/bench.sh` (a Release build in `build/`; "
               "`BUILD_DIR`, `BENCH_MIN_TIME` and `BENCH_REPETITIONS` override the defaults). "
               "The raw JSON is left next to the benchmark executable.\n")
    out.append(table(["", ""], [
        ["Date", context.get("date", "unknown")],
        ["Machine", f"{cpu_model()}, {context.get('num_cpus', '?')} cores at "
                    f"{context.get('mhz_per_cpu', '?')} MHz, {memory_total()}, {platform.system()} {platform.release()}"],
        ["Load average at start", load or "unknown"],
        ["Compiler", compiler(options.build_dir)],
        ["Libraries", f"JUCE {package_version('juce-modules-source')}, Google Benchmark "
                      f"{package_version('libbenchmark-dev')}, zita-convolver {package_version('libzita-convolver-dev')}, "
                      f"FFTW {package_version('libfftw3-dev')} (Debian packages)"],
        ["Source", f"commit {head}" if head else "unknown"],
        ["Each case", f"at least {options.min_time or 'the default'} s of process CPU time, "
                      f"median of {options.repetitions or 1} repetitions"],
        ["Whole run", options.elapsed or "unknown"],
    ]))
    out.append("")
    out.append("All block costs below are process CPU time (every thread of the process), "
               "which a busy machine disturbs less than wall-clock time; the machine is shared, "
               "so expect a spread of some ten per cent between runs. The input is noise at about "
               "-20 dBFS; the processor is settled (the style's response installed, the ramps at their "
               "targets) with strength 100 %, mix 100 %, input and output 0 dB.\n")

    # The chain.
    out.append("## `processBlock`, times real time\n")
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

    if options.baseline and options.compare_dir:
        out.extend(before_and_after(options.baseline, options.compare_dir, names))

    # Floor and peer.
    def comparison(style, rate, block, channels, counter):
        entry = results.find("convolutionComparison", style=style, rate=rate, block=block, channels=channels)
        if entry is None or entry.get("error_occurred") or counter not in entry:
            return None
        return entry[counter]

    out.append("## Against the bare convolution and zita-convolver\n")
    out.append("Four contenders on the same response as the style (decoded and converted by the processor's own "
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

    def rows_of(counter, formatter):
        rows = []
        for style in CONVOLUTION_STYLES:
            for rate in RATES:
                for channels in CHANNELS:
                    rows.append([style_title(style, names), f"{rate / 1000:g}", width(channels)] + [
                        formatter(comparison(style, rate, block, channels, counter)) for block in BLOCKS])
        return rows

    header = ["Style", "kHz", "Signal"] + [str(b) for b in BLOCKS]
    for title, counter, formatter in [("Chain / bare JUCE convolution", "chain_over_bare", fmt_ratio),
                                      ("Chain / zita-convolver", "chain_over_zita", fmt_ratio),
                                      ("Bare JUCE convolution, times real time", "bare_xrt", fmt_factor),
                                      ("zita-convolver, times real time", "zita_xrt", fmt_factor)]:
        out.append(f"### {title}\n")
        out.append(table(header, rows_of(counter, formatter)))
        out.append("")

    lengths = []
    for style in CONVOLUTION_STYLES:
        for rate in RATES:
            value = comparison(style, rate, 128, 2, "ir_samples")
            if value:
                lengths.append(f"{style_title(style, names)} at {rate / 1000:g} kHz: {value:.0f}")
    if lengths:
        out.append("Response lengths after trimming, in samples: " + "; ".join(lengths) + ".\n")

    # The style change.
    change = results.find("styleChangeBlock")
    steady = results.find("processorBlock", style=7, lofi=0, rate=48000, block=128, channels=2)
    out.append("## The block that serves a style change\n")
    if change and not change.get("error_occurred"):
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
    else:
        out.append("Not measured in this run.\n")

    # Preparation and lifetime.
    out.append("## Preparation, construction and the editor\n")
    out.append("Wall-clock time, as the host waits for it. `prepareToPlay` at 48 kHz, stereo, with the style's "
               "response already held (it builds a new convolution engine each time):\n")
    rows = []
    for style in CHAIN_STYLES:
        cells = []
        for block in [32, 128, 512, 2048]:
            entry = results.find("prepareToPlay", style=style, block=block)
            cells.append(f"{results.seconds(entry, 'real_time') * 1e3:.2f} ms" if entry else "–")
        rows.append([style_title(style, names)] + cells)
    out.append(table(["Style", "32", "128", "512", "2048"], rows))
    out.append("")
    rows = []
    for function, label in [("processorLifetime", "Construct and destroy the processor"),
                            ("editorLifetime", "`createEditor()` and delete the editor (no window)")]:
        entry = results.find(function)
        if entry:
            rows.append([label, f"{results.seconds(entry, 'real_time') * 1e3:.2f} ms",
                         f"{results.seconds(entry, 'cpu_time') * 1e3:.2f} ms"])
    out.append(table(["", "Wall clock", "CPU of this thread"], rows))
    out.append("\nThe processor's wall-clock time is mostly waiting: its convolution starts a background "
               "loader thread, which polls every 10 ms and has to be stopped again.\n")

    out.extend(network_stage(results, options.network_baseline, options.compare_dir))
    out.extend(voice_processing_comparison(options.voice_processing))
    out.extend(resampler_comparison(results))

    # Where the time goes.
    out.append("## Where the time goes\n")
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
    if worst:
        factor, style, lofi, rate, block, channels = worst
        text = (f"The most expensive case measured is {style_title(style, names)}, lo-fi {lofi}, "
                f"{rate / 1000:g} kHz, {block}-sample {width(channels)} blocks: {fmt_factor(factor)} times "
                f"real time, {100 / factor:.1f} % of one core.")
        ratio = comparison(style, rate, block, channels, "chain_over_bare") if style in CONVOLUTION_STYLES else None
        if ratio:
            text += (f" There the chain without lo-fi costs {ratio:.2f} times what the bare JUCE convolution "
                     "alone costs.")
        out.append(text + "\n")

    out.append("`juce::dsp::FFT` runs on FFTW (`JUCE_DSP_USE_STATIC_FFTW`, Debian's `libfftw3f.a` linked into "
               "every binary with its symbols kept inside). The engine does one forward and one inverse real "
               "transform per channel and block, of 4 × the block for blocks up to 128 samples and 2 × above. "
               "The same transform pairs through `juce::dsp::FFT`, against FFTW called directly with the plan "
               "JUCE makes (a ratio near 1 shows JUCE is on FFTW):\n")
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

    out.extend(partition_scheme(results, names))
    out.append(REMAINING_COST)

    plain = results.real_time_factor("processorBlock", 128, 48000, style=0, lofi=0, channels=2)
    degraded = results.real_time_factor("processorBlock", 128, 48000, style=0, lofi=100, channels=2)
    booth = results.real_time_factor("processorBlock", 128, 48000, style=14, lofi=0, channels=2)
    if plain and degraded and booth:
        out.append("The lo-fi stage, the largest cost that is the processor's own: at 48 kHz with 128-sample "
                   f"stereo blocks it takes the equaliser style from {fmt_factor(plain)} to {fmt_factor(degraded)} "
                   f"times real time, {100 * (1 / degraded - 1 / plain):.2f} % of a core, against "
                   f"{100 * (1 / booth - 1 / plain):.2f} % that the booth's convolution adds. Per sample it draws "
                   "two random numbers and per channel one more (the same draws as `juce::Random`, each reached from "
                   "the sample's first seed by a multiplier of its own, so that they do not wait on one another), "
                   "rounds, and runs two clippers (a Padé tanh in double, in a loop without branches that the "
                   "compiler vectorises); the sines and the first clipper run only for the samples the "
                   "sample-and-hold keeps; the three low-pass filters of both channels run in one loop, their six "
                   "recursions overlapping. Of what remains, perf (48 kHz, 512-sample stereo blocks) puts about 45 % "
                   "in the draws, the hold and the rounding, 35 % in the clippers and 20 % in the filters.\n")

    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
