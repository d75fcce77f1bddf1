#!/usr/bin/env bash
# Builds the saved-state fuzz target with clang 14 and runs it for a bounded time.
# Fails on any crash, hang, leak or sanitizer report; findings are left in build-fuzz/findings/.
#   scripts/fuzz.sh [seconds]           the saved state (default 60 s)
#   scripts/fuzz.sh --audio [seconds]   the renderer's reading of audio files, with zzuf
#                                       (scripts/fuzz-audio.sh; needs a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--audio" ]]; then
    shift
    exec scripts/fuzz-audio.sh "$@"
fi

seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
source scripts/cmake-configure.sh

configure_build "$build_dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DMURMULINE_BUILD_FUZZER=ON -DMURMULINE_BUILD_TESTS=OFF -DMURMULINE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target murmuline_state_fuzzer

# The seeds stay untouched: new inputs go to a scratch corpus that starts empty each run.
corpus="$build_dir/fuzz-corpus"
findings="$build_dir/findings"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"

# A fixed seed makes the test command's run repeatable: it explores the same inputs every
# time, so a finding in CI is a change in the code, not the luck of the draw. Longer runs for
# new findings can pass FUZZ_SEED=0 (a fresh seed each run).
# A hang counts as a finding once one input runs longer than -timeout seconds. The log
# lists every new input; its end is shown when something was found, else the totals.
log="$build_dir/fuzz.log"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/fuzz/murmuline_state_fuzzer" \
        -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=5 -rss_limit_mb=4096 -detect_leaks=1 -print_final_stats=1 \
        -dict=fuzz/state.dict -artifact_prefix="$findings/" \
        "$corpus" fuzz/corpus > "$log" 2>&1 || status=$?

if (( status != 0 )) || [[ -n "$(ls -A "$findings")" ]]; then
    tail -n 150 "$log"
    echo "Fuzzing the saved state found a problem (exit $status); inputs in $findings/" >&2
    exit 1
fi

grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
echo "Fuzzing the saved state for ${seconds} s found nothing."
