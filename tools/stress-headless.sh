#!/usr/bin/env bash
# Plays many short headless level runs, several at a time, with glibc's heap
# checks and a perturb byte in freed memory, and counts how they ended:
#
#   tools/stress-headless.sh [-n RUNS] [-j AT_ONCE] [-f FRAMES] [-t SECONDS]
#                            [-i INPUT] [-k KEEP_DIR] [BUILD_DIR]
#
#   -n  runs in all (default 200)
#   -j  runs at a time (default 4)
#   -f  frames a run (default 600)
#   -t  time limit of one run in seconds (default 300); a run still going then
#       is killed and counted as not ended
#   -i  input script (default: tap Play, then level 1 on the level select,
#       then tilt the screen now and then)
#   -k  folder for the logs of the runs that did not end well (default: a
#       temporary folder, named at the end)
#
# Each run is BUILD_DIR/QueltPlayer BUILD_DIR/Data --headless --fixed-step
# under LD_PRELOAD=libc_malloc_debug.so GLIBC_TUNABLES=glibc.malloc.check=3
# MALLOC_PERTURB_=165, with a user-data folder of its own. A run is counted as
#   ok      exit 0
#   abort   ended by SIGABRT, or its output names a heap check of glibc
#   signal  ended by any other signal
#   hang    did not end within the time limit
#   exit N  any other exit status
# The counts come last, on one line:
#   "stress: 200 runs: 200 ok, 0 signal, 0 abort, 0 hang, 0 other"
# and the script exits 1 unless every run was ok.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/headless-runs.sh
. "$root/tools/headless-runs.sh"
read_options "n=runs=200 j=jobs=4 f=frames=600 t=limit=300 i=input= k=keep=" "$@"
shift $((OPTIND - 1))
build="$(cd "${1:-$root/build}" && pwd)" || exit 2
player="$build/QueltPlayer"
[ -x "$player" ] || { echo "stress: no $player (build the target QueltPlayer)" >&2; exit 2; }
[ -d "$build/Data" ] || { echo "stress: no $build/Data (build the game's data)" >&2; exit 2; }
debug_malloc="$(find_debug_malloc)"
[ -n "$debug_malloc" ] || { echo "stress: glibc's libc_malloc_debug.so.0 is not on this machine" >&2; exit 2; }

work="$(mktemp -d /tmp/quelt-stress-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# Stopped (a load that measure-ci.sh ends), it still removes its runs.
trap 'exit 130' INT TERM
if [ -z "$keep" ]; then
  keep="$(mktemp -d /tmp/quelt-stress-logs-XXXXXX)"
fi
mkdir -p "$keep"
if [ -z "$input" ]; then
  input="$work/input.txt"
  write_level_input "$input" "$frames"
fi

# One run: prints "<number> <outcome>".
one_run() {
  local n="$1" folder="$work/run-$1" status outcome
  mkdir -p "$folder/user"
  env LD_PRELOAD="$debug_malloc" GLIBC_TUNABLES=glibc.malloc.check=3 MALLOC_PERTURB_=165 \
    timeout -s KILL "$limit" "$player" "$build/Data" --headless --fixed-step --frames "$frames" \
    --input "$input" --user-data "$folder/user" >"$folder/log" 2>&1 </dev/null
  status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    outcome=hang
  elif [ "$status" = 134 ] || grep -qE 'malloc\(\)|free\(\)|corrupted|double free' "$folder/log"; then
    outcome=abort
  elif [ "$status" -gt 128 ]; then
    outcome="signal"
  elif [ "$status" = 0 ]; then
    outcome=ok
  else
    outcome="exit-$status"
  fi
  if [ "$outcome" != ok ]; then
    cp "$folder/log" "$keep/run-$n-$outcome.log"
  fi
  rm -rf "$folder"
  echo "$n $outcome"
}
export -f one_run
export work keep limit player build frames input debug_malloc

results="$work/results"
seq 1 "$runs" | xargs -P "$jobs" -I{} bash -c 'one_run {}' >"$results"
count() { grep -c " $1\$" "$results"; }
ok=$(count ok)
signal=$(count signal)
abort=$(count abort)
hang=$(count hang)
other=$((runs - ok - signal - abort - hang))
grep -v ' ok$' "$results" | sort -n | sed 's/^/stress: run /'
[ "$ok" = "$runs" ] || echo "stress: the logs of the runs that did not end well are in $keep"
echo "stress: $runs runs: $ok ok, $signal signal, $abort abort, $hang hang, $other other"
[ "$ok" = "$runs" ]
