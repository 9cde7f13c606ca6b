#!/usr/bin/env bash
# Measures the player's start-up beside a bare OpenGL ES context in one run:
# builds the headless player, its baked data, the bare-context process
# (Tools/StartupBaseline) and the start-up benchmark into BUILD_DIR (default
# build/), then runs the benchmark REPETITIONS times (default 5) and prints
# the median of each figure: bare_ms, player_ms (spawn to the first presented
# frame) and their ratio.
#
#   tools/measure-startup.sh [BUILD_DIR] [REPETITIONS]
#
# Building runs on cores 2-7 and the measuring on cores 0 and 1 (QUELT_JOBS
# and QUELT_TIMING_CORES change that).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
repetitions="${2:-5}"
jobs="${QUELT_JOBS:-3}"
cores="${QUELT_TIMING_CORES:-0,1}"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
taskset -c 2-7 cmake --build "$build" -j "$jobs" --target QueltPlayer BareContextPresent PlayerStartupBenchmark
taskset -c "$cores" "$build/PlayerStartupBenchmark" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true | grep -E '^(BM_|Benchmark|-)'
