#!/usr/bin/env bash
# Sets up, builds everything in Release and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

build_dir=${BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
