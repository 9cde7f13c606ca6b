#!/usr/bin/env bash
# Runs every fuzz target of a fuzz-enabled build tree for a fixed time:
#   tools/fuzz.sh BUILD_DIR [SECONDS]      (default 20 seconds a target)
# Each target starts from its committed corpus (Tools/Fuzz/corpus/<Name>) and
# writes new inputs to BUILD_DIR/fuzz-corpus/<Name>; a crash leaves its input
# in BUILD_DIR/fuzz-crashes/<Name>/ and fails the run, and so does an input
# that runs longer than QUELT_FUZZ_INPUT_SECONDS (default 25; a hang). QUELT_JOBS
# targets run at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-20}"
jobs="${QUELT_JOBS:-$(nproc)}"
input_seconds="${QUELT_FUZZ_INPUT_SECONDS:-25}"
list="$build/FuzzTargets.txt"
if [ ! -s "$list" ]; then
  echo "no fuzz targets in $build (configure with clang and -DQUELT_FUZZ=ON)" >&2
  exit 1
fi

run_one() {
  local name="$1" build="$2" seconds="$3" root="$4" input_seconds="$5"
  local work="$build/fuzz-corpus/$name" crashes="$build/fuzz-crashes/$name"
  local log="$build/fuzz-logs/$name.log"
  mkdir -p "$work" "$crashes" "$build/fuzz-logs"
  if "$build/$name" -max_total_time="$seconds" -timeout="$input_seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$root/Tools/Fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s, clean"
  else
    echo "fuzz $name: FAILED (input in $crashes/)"
    tail -n 60 "$log"
    return 1
  fi
}
export -f run_one

echo "Fuzzing each target for ${seconds}s: $(tr '\n' ' ' <"$list")"
xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$root" "$input_seconds" <"$list"
