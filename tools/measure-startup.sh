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
# The measuring runs on the first two processors this script may use (cores 0
# and 1 on most machines; QUELT_TIMING_CORES changes that) and the build on the
# others, with QUELT_JOBS jobs (default 3). With no others left, the build
# shares the measuring's processors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
repetitions="${2:-5}"
jobs="${QUELT_JOBS:-3}"

# "0-3,6" -> "0 1 2 3 6"
expand_cpus() {
  local part first last out=()
  local -a parts
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then
      first=${part%-*}
      last=${part#*-}
      for ((cpu = first; cpu <= last; cpu++)); do out+=("$cpu"); done
    else
      out+=("$part")
    fi
  done
  echo "${out[@]}"
}

read -ra allowed <<<"$(expand_cpus "$(taskset -cp $$ | sed 's/.*: //')")"
cores="${QUELT_TIMING_CORES:-$(IFS=,; echo "${allowed[*]:0:2}")}"
read -ra timing <<<"$(expand_cpus "$cores")"
others=()
for cpu in "${allowed[@]}"; do
  [[ " ${timing[*]} " == *" $cpu "* ]] || others+=("$cpu")
done
pin_build=()
if [ ${#others[@]} -gt 0 ]; then
  pin_build=(taskset -c "$(IFS=,; echo "${others[*]}")")
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
"${pin_build[@]}" cmake --build "$build" -j "$jobs" --target QueltPlayer BareContextPresent PlayerStartupBenchmark
taskset -c "$cores" "$build/PlayerStartupBenchmark" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true | grep -E '^(BM_|Benchmark|-)'
