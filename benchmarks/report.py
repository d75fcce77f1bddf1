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
    """Each case's median over the rounds a build ran, in seconds of CPU (or the counters' own units)."""
    rounds = []
    for name in sorted(os.listdir(folder)):
        if name.startswith(f"compare-{side}-") and name.endswith(".json"):
            rounds.append(Results(load_runs(os.path.join(folder, name))[1]))
    return rounds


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
           f"This build against commit {baseline}, measured in the same run: both builds' benchmarks take turns, "
           f"three rounds each, and each figure is the median of its three. CPU time per block, µs; the last column "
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
                           ("Block serving a style change, median thread CPU", counter("styleChangeBlock", "cpu_median_us"))] + [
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
REMAINING_COST = (
    "**The largest remaining cost** is the booth's convolution at small blocks, and inside it no longer the "
    "transforms but the complex multiply-accumulate over the partitions: callgrind puts "
    f"{100 * BOOTH_CONVOLUTION_SHARE:.0f} % of the booth's `processBlock` instructions (48 kHz, 128-sample stereo "
    f"blocks) in the convolution and {100 * BOOTH_ACCUMULATE_SHARE_OF_CONVOLUTION:.0f} % of those in "
    "`FloatVectorOperations::addWithMultiply` and `subtractWithMultiply`. With uniform partitions of the block "
    "size every block multiplies and adds the spectra of all the response's partitions, so the cost grows with "
    "the response's length over the block size. What would remove it is fewer, longer partitions for the tail "
    "without the bursts measured above: the tail computed on a background thread ahead of time, within a "
    "latency budget of its own, as zita-convolver does.\n")


def network_stage(results):
    out = ["## The network stage\n",
           "Each codec through the whole processor, style 7 with lo-fi 0, strength and mix 100 % and no packet "
           "loss, 48 kHz stereo, times real time (process CPU time); Off is the processor without the stage. "
           "The last two columns are the stage's own share of one core: what the codec adds to Off.\n"]
    rows = []
    off = {block: results.real_time_factor("networkCodec", block, 48000, codec=0) for block in (128, 512)}
    codec = 0
    while True:
        entry = results.find("networkCodec", codec=codec, block=128)
        if entry is None:
            break
        factors = {block: results.real_time_factor("networkCodec", block, 48000, codec=codec) for block in (128, 512)}

        def share(block):
            if codec == 0 or not factors[block] or not off[block]:
                return "–"
            return f"{100 / factors[block] - 100 / off[block]:.2f} %"

        rows.append([f"{codec} {entry.get('label', '')}".strip(), fmt_factor(factors[128]), fmt_factor(factors[512]),
                     share(128), share(512)])
        codec += 1
    if not rows:
        out.append("Not measured in this run.\n")
        return out
    out.append(table(["Codec", "128", "512", "Stage at 128", "Stage at 512"], rows))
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


def partition_scheme(results, names):
    out = ["## Partition scheme\n",
           "Uniform partitions (the default construction, as shipped) against `juce::dsp::Convolution::NonUniform` "
           "with the head sizes below, 48 kHz stereo, each block timed on its own (thread CPU time, µs): mean / "
           "worst over 10 s of audio. A split is taken only where it wins on both the mean and the worst block "
           "and its output agrees with the uniform one to -100 dB; the last column says where that happens.\n"]
    heads = [0, 256, 1024, 4096]
    rows = []
    winners = []
    for style in CONVOLUTION_STYLES:
        for block in [32, 128, 512, 2048]:
            cells = []
            uniform = results.find("partitionScheme", style=style, block=block, head=0)
            wins = []
            for head in heads:
                entry = results.find("partitionScheme", style=style, block=block, head=head)
                if entry is None or entry.get("error_occurred") or "mean_us" not in entry:
                    cells.append("–")
                    continue
                cell = f"{entry['mean_us']:.1f} / {entry['worst_us']:.1f}"
                if head and uniform and "mean_us" in uniform:
                    cell += f" ({entry['difference_db']:.0f} dB)"
                    if (entry["mean_us"] < uniform["mean_us"] and entry["worst_us"] < uniform["worst_us"]
                            and entry["difference_db"] <= -100):
                        wins.append(str(head))
                cells.append(cell)
            rows.append([style_title(style, names), str(block)] + cells + [", ".join(wins) or "none"])
            winners += wins
    out.append(table(["Style", "Block", "Uniform", "Head 256", "Head 1024", "Head 4096", "Wins on both"], rows))
    out.append("")
    out.append("In brackets, the largest difference from the uniform output relative to its peak. "
               + ("Where a head wins on both, it does so by little and only for some block sizes, while a host "
                  "chooses the block size; the default construction stays." if winners else
                  "No split wins on both, so the default construction stays.") + "\n")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--min-time", default="")
    parser.add_argument("--repetitions", default="")
    parser.add_argument("--elapsed", default="")
    parser.add_argument("--baseline", default="", help="the earlier commit measured side by side")
    parser.add_argument("--compare-dir", default="", help="folder of compare-{baseline,current}-N.json")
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

    out.extend(network_stage(results))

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
                   "two random numbers and per channel one more (inline, the same draws as `juce::Random`), rounds, "
                   "and runs two clippers (an inline tanh); the sines and the first clipper run only for the samples "
                   "the sample-and-hold keeps; three low-pass filters follow.\n")

    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
