#!/usr/bin/env bash
# The optimised build's runs under glibc's heap checks, as CI runs them:
#
#   tools/heap-checked-runs.sh [BUILD_DIR]     (default build)
#
# 1. The tilt bot plays every level once (its goal route) with glibc's heap
#    checks and a perturb byte in freed memory: a heap fault in code the
#    sanitizer trees do not instrument (the GL driver, the runtime) aborts it
#    or shows in its output. A level the bot does not finish is the level
#    tests' business; here only how the process ended counts.
# 2. tools/fence-probe.sh: level runs, headless and in a window on a virtual
#    display, with the frame fences' race widened (QUELT_FENCE_PROBE_RUNS of
#    each, default 4, and one of each that writes a screenshot at its end).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)" || exit 2
# shellcheck source=tools/headless-runs.sh
. "$root/tools/headless-runs.sh"
debug_malloc="$(find_debug_malloc)"
log="$(mktemp /tmp/quelt-heap-checked-XXXXXX)"
trap 'rm -f "$log"' EXIT
if [ -z "$debug_malloc" ]; then
  echo "heap-checked runs: glibc's libc_malloc_debug.so.0 is not on this machine" >&2
  exit 1
fi

env LD_PRELOAD="$debug_malloc" GLIBC_TUNABLES=glibc.malloc.check=3 MALLOC_PERTURB_=165 \
  timeout -s KILL 1800 "$build/TiltBot" --all --data "$build/Data" --levels "$root/Game/Levels" \
  >"$log" 2>&1 </dev/null
status=$?
finished=$(grep -c '^tiltbot .* finished=1' "$log")
played=$(grep -c '^tiltbot ' "$log")
if { [ "$status" != 0 ] && [ "$status" != 1 ]; } || grep -qE 'malloc\(\)|free\(\)|corrupted|double free' "$log"; then
  tail -n 60 "$log"
  echo "heap-checked runs: the bot over every level ended with status $status ($played levels played)"
  exit 1
fi
echo "heap-checked runs: the bot played $played levels ($finished finished) under glibc's heap checks, status $status"
"$root/tools/fence-probe.sh" "$build" "${QUELT_FENCE_PROBE_RUNS:-4}"
