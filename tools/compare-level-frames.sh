#!/usr/bin/env bash
# Plays levels with the tilt bot benchmark on two bakes in turn, one process
# a play, on cores 0 and 1: an earlier bake (a copy of its Data folder and
# its level sources) and this build's. Prints each play's CPU time per frame
# (median) and its longest frame (wall time, loads left out), then per scene
# the median of the rounds of each side and their ratio.
#
#   tools/compare-level-frames.sh OLD_DATA OLD_LEVELS [ROUNDS] [SCENE...]
#                                                  (default: 3 rounds; scenes 1 22 50)
# BUILD names the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old_data="$1"
old_levels="$2"
rounds="${3:-3}"
shift $(($# < 3 ? $# : 3))
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(1 22 50)
bench="${BUILD:-$root/build}/TiltBotBenchmark"
[ -x "$bench" ] || { echo "no $bench: build the target TiltBotBenchmark" >&2; exit 2; }

play() { # side scene [env...]
  local side="$1" scene="$2"
  shift 2
  env QUELT_TILTBOT_SCENE="$scene" "$@" taskset -c 0,1 "$bench" --benchmark_format=csv 2>/dev/null |
    grep -E '^(name,|"BM_)' | sed "s/^/$side,/"
}

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for ((round = 1; round <= rounds; ++round)); do
  for scene in "${scenes[@]}"; do
    play before "$scene" QUELT_TILTBOT_DATA="$old_data" QUELT_TILTBOT_LEVELS="$old_levels" >>"$results"
    play after "$scene" >>"$results"
  done
done

# The benchmark's CSV, each line after the side; columns found by their header.
awk -F, '
  $2 == "name" { for (i = 2; i <= NF; ++i) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
  {
    side = $1; cpu = $col["cpu_ms_median"]; scene = $col["scene"]; longest = $col["wall_ms_max"]
    printf "%-6s scene %-3s cpu_ms_median %6.2f  wall_ms_max %6.2f\n", side, scene, cpu, longest
    runs[side, scene] = runs[side, scene] " " cpu
    if (!(scene in seen)) { seen[scene] = 1; order[++n] = scene }
  }
  function median(list,   a, k, i, j, t) {
    k = split(list, a, " ")
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= n; ++i) {
      s = order[i]; b = median(runs["before", s]); a = median(runs["after", s])
      printf "scene %-3s before %6.2f ms  after %6.2f ms  ratio %.2fx\n", s, b, a, (b > 0 ? a / b : 0)
    }
  }' "$results"
