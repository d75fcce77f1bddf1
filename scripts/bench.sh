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
#   NETWORK_BASELINE   the commit the network stage's cost is measured against (default: a2ad268, the
#                      stage before the talker's processing; empty: none), built likewise in
#                      build-network-baseline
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
network_baseline=${NETWORK_BASELINE-a2ad268}
network_group='networkCodec/codec:[0-9]+/rate:48000/block:(128|512)/(processing:[02]/)?process_time'
source scripts/cmake-configure.sh
configure_build "$build_dir" -DMURMULINE_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$(nproc)" --target murmuline_benchmarks murmuline_voice_processing_comparison \
    murmuline_playout_buffer_comparison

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
voice_processing="$build_dir/benchmarks/voice-processing.json"
"$build_dir/benchmarks/murmuline_voice_processing_comparison" --benchmark_min_time="$min_time" \
    --benchmark_out="$voice_processing" --benchmark_out_format=json > /dev/null
playout_buffers="$build_dir/benchmarks/playout-buffers.md"
"$build_dir/benchmarks/murmuline_playout_buffer_comparison" > "$playout_buffers"
elapsed=$(( $(date +%s) - started ))

# Builds the benchmarks of an earlier commit in DIR from a git worktree, unless already there.
build_baseline() {
    local commit=$1 dir=$2
    if [[ ! -x $dir/benchmarks/murmuline_benchmarks ]]; then
        [[ -d $dir/source ]] || git worktree add --force --detach "$dir/source" "$commit"
        cmake -S "$dir/source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
              -DMURMULINE_BUILD_TESTS=OFF -DMURMULINE_BUILD_BENCHMARKS=ON
        cmake --build "$dir" --parallel "$(nproc)" --target murmuline_benchmarks
    fi
}

# Runs each group on both builds in turn, in alternating order, writing compare-SIDE-ROUND-GROUP.json.
compare_with() {
    local baseline_binary=$1 prefix=$2
    shift 2
    local groups=("$@") round group side binary
    for round in $(seq "$compare_rounds"); do
        sides=("${prefix}baseline" "${prefix}current")
        (( round % 2 == 0 )) && sides=("${prefix}current" "${prefix}baseline")
        for group in "${!groups[@]}"; do
            for side in "${sides[@]}"; do
                binary="$build_dir/benchmarks/murmuline_benchmarks"
                [[ $side == *baseline ]] && binary=$baseline_binary
                "$binary" --benchmark_filter="${groups[$group]}" --benchmark_min_time="$min_time" \
                          --benchmark_out="$build_dir/benchmarks/compare-$side-$round-$group.json" \
                          --benchmark_out_format=json > /dev/null
            done
        done
    done
}

rm -f "$build_dir"/benchmarks/compare-*.json
baseline_arguments=()
if [[ -n $baseline ]]; then
    build_baseline "$baseline" "$baseline_dir"
    compare_with "$baseline_dir/benchmarks/murmuline_benchmarks" "" "${compare_groups[@]}"
    baseline_arguments=(--baseline "$baseline" --compare-dir "$build_dir/benchmarks")
fi
if [[ -n $network_baseline ]]; then
    build_baseline "$network_baseline" build-network-baseline
    compare_with build-network-baseline/benchmarks/murmuline_benchmarks network- "$network_group"
    baseline_arguments+=(--network-baseline "$network_baseline" --compare-dir "$build_dir/benchmarks")
fi

python3 benchmarks/report.py "$results" "${baseline_arguments[@]}" --voice-processing "$voice_processing" \
    --playout-buffers "$playout_buffers" \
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
