#!/usr/bin/env bash
# Measures the compile CPU time of the three trees ./test.sh builds, with the
# compiler cache disabled:
#   tools/measure-compile.sh [SCRATCH] [TREE...]
# Builds each tree (normal, sanitize, tsan; all three by default) of this
# checkout from scratch in SCRATCH/<tree> (default SCRATCH: a new folder under
# /tmp) with test.sh's configuration and QUELT_JOBS jobs (default 3), and
# prints its wall and CPU minutes and its slowest build steps (from ninja's
# log). QUELT_MEASURE_ARGS adds cmake arguments to every tree (e.g.
# -DQUELT_BATCH_BUILD=OFF for the time without batches). CPU minutes hardly
# depend on other work on the machine; run it pinned to the cores builds may
# use (taskset -c 2-7).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-$(mktemp -d /tmp/quelt-measure-compile-XXXXXX)}"
shift || true
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  trees=(normal sanitize tsan)
fi
jobs="${QUELT_JOBS:-3}"
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

for tree in "${trees[@]}"; do
  case "$tree" in
    normal) args=(); target=programs ;;
    sanitize) args=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON -DQUELT_FUZZ=ON); target=all ;;
    tsan) args=("${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUELT_TSAN=ON); target=tsan_tests ;;
    *) echo "unknown tree $tree (normal, sanitize, tsan)" >&2; exit 2 ;;
  esac
  [ "$tree" = normal ] || args+=(-DQUELT_BUILD_BENCHMARKS=OFF)
  # shellcheck disable=SC2206 # split into arguments on purpose
  args+=(${QUELT_MEASURE_ARGS:-})
  build="$scratch/$tree"
  rm -rf "$build"
  cmake -S "$root" -B "$build" -G Ninja "${args[@]}" -DQUELT_WERROR=ON >/dev/null
  CCACHE_DISABLE=1 /usr/bin/time -f '%e %U %S' -o "$scratch/$tree.time" \
    cmake --build "$build" -j "$jobs" --target "$target" >"$scratch/$tree.log" 2>&1 || {
    echo "$tree: build failed, see $scratch/$tree.log" >&2
    exit 1
  }
  read -r wall user sys <"$scratch/$tree.time"
  steps=$(grep -vc '^#' "$build/.ninja_log")
  awk -v t="$tree" -v w="$wall" -v u="$user" -v s="$sys" -v n="$steps" \
    'BEGIN { printf "%s: %.1f CPU-min (%.1f min wall, %d steps)\n", t, (u + s) / 60, w / 60, n }'
  # The slowest steps, in seconds (wall time of each; with jobs <= free cores
  # close to its CPU time).
  grep -v '^#' "$build/.ninja_log" | awk '{ printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' |
    sort -rn | head -n "${QUELT_MEASURE_TOP:-8}"
done
