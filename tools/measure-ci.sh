#!/usr/bin/env bash
# Measures ./test.sh as CI runs it on a two-core machine:
#   tools/measure-ci.sh [REPOSITORY] [SCRATCH]
# Clones REPOSITORY (default: this checkout) into SCRATCH/cold (default
# SCRATCH: a new folder under /tmp) and runs ./test.sh there on cores
# QUELT_MEASURE_CORES (default 0,1) with an empty compiler cache of its own
# (its own ccache folder and configuration, so the machine's settings play no
# part). Then it does the same in a second clone, SCRATCH/warm, with the cache
# the first run filled. Prints the wall time of each run, the wall and CPU
# minutes of each tree's build and tests, the test programs that took longest
# and the tests that failed; the logs stay in SCRATCH.
#
# QUELT_MEASURE_RUNS names the runs (default "cold warm"; "cold" alone is a
# fresh clone's run). QUELT_MEASURE_BUSY names other cores (a taskset list,
# such as 2-7) to keep busy with QUELT_MEASURE_BUSY_PER_CORE endless loops
# each (default 1) while the runs go, as a loaded machine is; they end with
# the script. QUELT_MEASURE_PLAYERS keeps that many level runs of the
# optimised player going at a time beside them (tools/stress-headless.sh:
# headless, under glibc's heap checks, from QUELT_MEASURE_PLAYER_BUILD,
# default this checkout's build/), on the busy cores or, where none are
# named, on any: a load that sleeps, wakes and allocates as CI's neighbours
# do, which busy loops alone do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
repo="${1:-$root}"
scratch="${2:-$(mktemp -d /tmp/quelt-measure-ci-XXXXXX)}"
cores="${QUELT_MEASURE_CORES:-0,1}"
runs="${QUELT_MEASURE_RUNS:-cold warm}"
busy="${QUELT_MEASURE_BUSY:-}"
per_core="${QUELT_MEASURE_BUSY_PER_CORE:-1}"
players="${QUELT_MEASURE_PLAYERS:-0}"
player_build="${QUELT_MEASURE_PLAYER_BUILD:-$root/build}"
mkdir -p "$scratch/ccache"
printf 'max_size = 20G\n' >"$scratch/ccache.conf"
export CCACHE_DIR="$scratch/ccache" CCACHE_CONFIGPATH="$scratch/ccache.conf"
unset QUELT_JOBS QUELT_BUILD_DIR QUELT_SANITIZE_BUILD_DIR QUELT_TSAN_BUILD_DIR
ccache --zero-stats >/dev/null

# The cores of a taskset list ("2-4,7" -> 2 3 4 7).
list_cores() {
  local part
  for part in ${1//,/ }; do
    if [[ "$part" == *-* ]]; then
      seq "${part%-*}" "${part#*-}"
    else
      echo "$part"
    fi
  done
}

busy_loops=()
player_load=""
end_busy_loops() {
  local pid
  for pid in "${busy_loops[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  busy_loops=()
  # The player runs are a process group of their own.
  if [ -n "$player_load" ]; then
    kill -- "-$player_load" 2>/dev/null || true
    player_load=""
  fi
}
trap end_busy_loops EXIT
trap 'exit 130' INT TERM
if [ -n "$busy" ]; then
  for core in $(list_cores "$busy"); do
    for _ in $(seq "$per_core"); do
      taskset -c "$core" sh -c 'while :; do :; done' &
      busy_loops+=($!)
    done
  done
  echo "busy: ${#busy_loops[@]} loops on cores $busy"
fi
if [ "$players" -gt 0 ]; then
  [ -x "$player_build/QueltPlayer" ] || { echo "no $player_build/QueltPlayer for the player load" >&2; exit 2; }
  mkdir -p "$scratch/player-load"
  setsid taskset -c "${busy:-0-$(($(nproc --all) - 1))}" "$root/tools/stress-headless.sh" -n 1000000 \
    -j "$players" -k "$scratch/player-load" "$player_build" >"$scratch/player-load.log" 2>&1 &
  player_load=$!
  echo "busy: $players player runs at a time on cores ${busy:-any}"
fi

# The warm clone is made from the cold one, so both runs build the same commit.
source="$repo"
for run in $runs; do
  rm -rf "${scratch:?}/$run"
  git clone -q "$source" "$scratch/$run"
  source="$scratch/cold"
  start=$SECONDS
  status=0
  (cd "$scratch/$run" && taskset -c "$cores" ./test.sh) >"$scratch/$run.log" 2>&1 || status=$?
  wall=$((SECONDS - start))
  echo "$run ($(git -C "$scratch/$run" rev-parse --short HEAD), cores $cores): $((wall / 60)) min $((wall % 60)) s wall, exit $status"
  grep '^\[test.sh\]' "$scratch/$run.log" | sed 's/^/  /' || true
  # ctest's lines: "  12/345 Test  #12: Test_Game_Scripts ....   Passed  123.45 sec".
  echo "  slowest test programs:"
  grep -E 'Test +#[0-9]+: Test_[A-Za-z0-9_]+(-[0-9]+of[0-9]+)? \.' "$scratch/$run.log" |
    awk '{ for (i = 1; i <= NF; i++) if ($i == "sec") { r = $(i - 2); gsub(/[.*]/, "", r); print $(i - 1), $4, r } }' |
    sort -rn | head -8 | awk '{ printf "    %7.1f s  %s  %s\n", $1, $2, $3 }' || true
  grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)\)' \
    "$scratch/$run.log" | sed 's/^[[:space:]]*/  failed: /' || true
  ccache --print-stats | awk -F'\t' '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit|cache_miss)$/ { printf "  ccache %s: %s\n", $1, $2 }'
  ccache --zero-stats >/dev/null
done
echo "logs: $(for run in $runs; do printf '%s ' "$scratch/$run.log"; done)"
