#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and writes docs/performance.md.
# Usage: scripts/bench.sh
#   BUILD_DIR          build directory (default: build)
#   BENCH_MIN_TIME     minimum CPU seconds per case and repetition (default: 0.1)
#   BENCH_REPETITIONS  repetitions per case, the median is reported (default: 3)
#   BENCH_FILTER       run only the benchmarks matching this regular expression
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

build_dir=${BUILD_DIR:-build}
min_time=${BENCH_MIN_TIME:-0.1}
repetitions=${BENCH_REPETITIONS:-3}
filter=${BENCH_FILTER:-.}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURMULINE_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$(nproc)" --target murmuline_benchmarks

results="$build_dir/benchmarks/results.json"
started=$(date +%s)
"$build_dir/benchmarks/murmuline_benchmarks" \
    --benchmark_filter="$filter" \
    --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results" \
    --benchmark_out_format=json
elapsed=$(( $(date +%s) - started ))

python3 benchmarks/report.py "$results" \
    --build-dir "$build_dir" \
    --min-time "$min_time" \
    --repetitions "$repetitions" \
    --elapsed "$((elapsed / 60)) min $((elapsed % 60)) s" > docs/performance.md.new
mv docs/performance.md.new docs/performance.md
echo "Wrote docs/performance.md (benchmarks ran for ${elapsed} s)"
