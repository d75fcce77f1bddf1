#!/usr/bin/env bash
# Sets up, builds everything in Release and runs the whole test suite through CTest.
#   scripts/test.sh               the suite, built with the system compiler
#   scripts/test.sh --sanitizers  the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#                                 then the stress test under ThreadSanitizer (clang 14)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
source scripts/cmake-configure.sh

# configure_and_build DIR TARGET CMAKE-ARGUMENTS...   (TARGET "all" builds everything)
configure_and_build() {
    local dir=$1 target=$2; shift 2
    configure_build "$dir" "$@"
    cmake --build "$dir" --parallel "$jobs" --target "$target"
}

run_plain() {
    configure_and_build "${BUILD_DIR:-build}" all -DMURMULINE_BUILD_TESTS=ON
    ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$jobs"
    scripts/fuzz.sh 60   # the saved-state fuzz target with clang 14, for about a minute
    scripts/fuzz.sh --audio 60 "${BUILD_DIR:-build}"   # damaged audio files through the renderer
}

run_sanitizers() {
    local clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
    local suppressions="$PWD/tests/sanitizers"

    configure_and_build build-asan all "${clang[@]}" -DMURMULINE_BUILD_TESTS=ON -DMURMULINE_SANITIZERS=address,undefined
    # JUCE opens the X libraries at run time and closes them again, after which LeakSanitizer
    # cannot name what they keep; loaded from the start they stay known (and suppressed).
    LD_PRELOAD="libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

    # Only the stress test runs under ThreadSanitizer, so only its suite is built.
    configure_and_build build-tsan murmuline_tests "${clang[@]}" -DMURMULINE_BUILD_TESTS=ON -DMURMULINE_SANITIZERS=thread
    MURMULINE_STRESS_SECONDS=20 \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -R '^Stress\.'
}

case "${1:-}" in
    "") scripts/setup.sh test; run_plain ;;
    --sanitizers) scripts/setup.sh test; run_sanitizers ;;
    *) echo "usage: $0 [--sanitizers]" >&2; exit 2 ;;
esac
