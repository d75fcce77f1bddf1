#!/usr/bin/env python3
"""Turns the JSON output of murmuline_benchmarks into docs/performance.md (on stdout).

scripts/bench.sh runs it. Each section of the page is written by a module of
the package performance_report/ beside this file; this file reads the
arguments and the results and puts the sections in the page's order.
"""

import argparse
import sys

from performance_report.before_after import before_and_after
from performance_report.chain import chain_tables
from performance_report.convolution import convolution_comparison
from performance_report.grid import style_names
from performance_report.header import header
from performance_report.jitter import jitter_section
from performance_report.network import network_stage
from performance_report.partitions import partition_scheme
from performance_report.preparation import preparation
from performance_report.resampler import resampler_comparison
from performance_report.results import Results, load_runs
from performance_report.style_change import style_change
from performance_report.time_spent import remaining_costs, where_the_time_goes
from performance_report.voice_processing import voice_processing_comparison


def parse_arguments():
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
    parser.add_argument("--playout-buffers", default="", help="the table murmuline_playout_buffer_comparison printed")
    return parser.parse_args()


def main():
    options = parse_arguments()
    context, runs = load_runs(options.results)
    results = Results(runs)
    names = style_names(results)

    out = header(context, options)
    out += chain_tables(results, names)
    if options.baseline and options.compare_dir:
        out += before_and_after(options.baseline, options.compare_dir, names)
    out += convolution_comparison(results, names)
    out += style_change(results)
    out += preparation(results, names)
    out += network_stage(results, options.network_baseline, options.compare_dir)
    out += jitter_section(results, options.playout_buffers)
    out += voice_processing_comparison(options.voice_processing)
    out += resampler_comparison(results)
    out += where_the_time_goes(results, names)
    out += partition_scheme(results, names)
    out += remaining_costs(results)
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
