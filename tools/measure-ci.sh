#!/usr/bin/env bash
# Measures ./test.sh as CI runs it on a two-core machine:
#   tools/measure-ci.sh [REPOSITORY] [SCRATCH]
# Clones REPOSITORY (default: this checkout) into SCRATCH/cold (default
# SCRATCH: a new folder under /tmp) and runs ./test.sh there on cores
# QUELT_MEASURE_CORES (default 0,1) with an empty compiler cache of its own
# (its own ccache folder and configuration, so the machine's settings play no
# part). Then it does the same in a second clone, SCRATCH/warm, with the cache
# the first run filled. Prints the wall time of each run and the wall and CPU
# minutes of each tree's build and tests; the logs stay in SCRATCH.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
repo="${1:-$root}"
scratch="${2:-$(mktemp -d /tmp/quelt-measure-ci-XXXXXX)}"
cores="${QUELT_MEASURE_CORES:-0,1}"
mkdir -p "$scratch/ccache"
printf 'max_size = 20G\n' >"$scratch/ccache.conf"
export CCACHE_DIR="$scratch/ccache" CCACHE_CONFIGPATH="$scratch/ccache.conf"
unset QUELT_JOBS QUELT_BUILD_DIR QUELT_SANITIZE_BUILD_DIR QUELT_TSAN_BUILD_DIR
ccache --zero-stats >/dev/null

# The warm clone is made from the cold one, so both runs build the same commit.
source="$repo"
for run in cold warm; do
  rm -rf "${scratch:?}/$run"
  git clone -q "$source" "$scratch/$run"
  source="$scratch/cold"
  start=$SECONDS
  status=0
  (cd "$scratch/$run" && taskset -c "$cores" ./test.sh) >"$scratch/$run.log" 2>&1 || status=$?
  wall=$((SECONDS - start))
  echo "$run ($(git -C "$scratch/$run" rev-parse --short HEAD), cores $cores): $((wall / 60)) min $((wall % 60)) s wall, exit $status"
  grep '^\[test.sh\]' "$scratch/$run.log" | sed 's/^/  /'
  ccache --print-stats | awk -F'\t' '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit|cache_miss)$/ { printf "  ccache %s: %s\n", $1, $2 }'
  ccache --zero-stats >/dev/null
done
echo "logs: $scratch/cold.log $scratch/warm.log"
