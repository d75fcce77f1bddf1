#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and writes docs/performance.md.
# Usage: scripts/bench.sh
#   BUILD_DIR          build directory (default: build)
#   BENCH_MIN_TIME     minimum CPU seconds per case and repetition (default: 0.1)
#   BENCH_REPETITIONS  repetitions per case, the median is reported (default: 3)
#   BENCH_FILTER       run only the benchmarks matching this regular expression
#   BASELINE           an earlier commit measured side by side with this one (default: dfe39ec; empty: none)
#   BASELINE_BUILD_DIR a build of BASELINE with its benchmarks (default: build-baseline, made from a
#                      git worktree of BASELINE when it holds no benchmark executable yet)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

build_dir=${BUILD_DIR:-build}
min_time=${BENCH_MIN_TIME:-0.1}
repetitions=${BENCH_REPETITIONS:-3}
filter=${BENCH_FILTER:-.}
baseline=${BASELINE-dfe39ec}
baseline_dir=${BASELINE_BUILD_DIR:-build-baseline}
# The cases the before/after table shows, in groups; both builds take turns on each group, in
# alternating order, five rounds, so that a burst of load on this shared machine falls on both.
compare_groups=('processorBlock/style:0/lofi:(0|100)/rate:(48000/block:(128|512)|96000/block:32)/'
                'processorBlock/style:7/lofi:(0|100)/rate:(48000/block:(128|512)|96000/block:32)/'
                'processorBlock/style:14/lofi:(0|100)/rate:(48000/block:(128|512)|96000/block:32)/'
                'styleChangeBlock|prepareToPlay')
compare_rounds=5
source scripts/cmake-configure.sh
configure_build "$build_dir" -DMURMULINE_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$(nproc)" --target murmuline_benchmarks

results="$build_dir/benchmarks/results.json"
started=$(date +%s)
"$build_dir/benchmarks/murmuline_benchmarks" \
    --benchmark_filter="$filter" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results" \
    --benchmark_out_format=json
elapsed=$(( $(date +%s) - started ))

baseline_arguments=()
if [[ -n $baseline ]]; then
    baseline_binary="$baseline_dir/benchmarks/murmuline_benchmarks"
    if [[ ! -x $baseline_binary ]]; then
        [[ -d $baseline_dir/source ]] || git worktree add --force --detach "$baseline_dir/source" "$baseline"
        cmake -S "$baseline_dir/source" -B "$baseline_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
              -DMURMULINE_BUILD_TESTS=OFF -DMURMULINE_BUILD_BENCHMARKS=ON
        cmake --build "$baseline_dir" --parallel "$(nproc)" --target murmuline_benchmarks
    fi
    rm -f "$build_dir"/benchmarks/compare-*.json
    for round in $(seq "$compare_rounds"); do
        sides=(baseline current)
        (( round % 2 == 0 )) && sides=(current baseline)
        for group in "${!compare_groups[@]}"; do
            for side in "${sides[@]}"; do
                binary="$build_dir/benchmarks/murmuline_benchmarks"
                [[ $side == baseline ]] && binary=$baseline_binary
                "$binary" --benchmark_filter="${compare_groups[$group]}" --benchmark_min_time="$min_time" \
                          --benchmark_out="$build_dir/benchmarks/compare-$side-$round-$group.json" \
                          --benchmark_out_format=json > /dev/null
            done
        done
    done
    baseline_arguments=(--baseline "$baseline" --compare-dir "$build_dir/benchmarks")
fi

python3 benchmarks/report.py "$results" "${baseline_arguments[@]}" \
    --build-dir "$build_dir" \
    --min-time "$min_time" \
    --repetitions "$repetitions" \
    --elapsed "$((elapsed / 60)) min $((elapsed % 60)) s" > docs/performance.md.new
# scripts/bench-batch.sh keeps a section of its own in the same page.
sed -n '/<!-- batch-lines:start -->/,/<!-- batch-lines:end -->/p' docs/performance.md > docs/performance.md.batch
if [[ -s docs/performance.md.batch ]]; then
    { echo; cat docs/performance.md.batch; } >> docs/performance.md.new
fi
rm -f docs/performance.md.batch
mv docs/performance.md.new docs/performance.md
echo "Wrote docs/performance.md (benchmarks ran for ${elapsed} s)"
