#!/usr/bin/env bash
# Writes Game/Levels/order.txt: the level order by difficulty score and the
# par times, generated from the levels, Game/Levels/bot-times.txt (the tilt
# bot's runs; levels without one get a time estimated from their route) and
# Game/Levels/breathers.txt. Game/Levels/README.md documents the rules.
#
#   tools/level-order.sh [--measure] [BUILD_DIR]     (default: build)
#
# --measure first plays every level with the tilt bot (Tools/TiltBot: the goal
# route, seeds 1 to 3, its default sensor noise, 60 s at most a run) on the
# build's baked data and rewrites bot-times.txt with its result lines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measure=0
if [ "${1:-}" = "--measure" ]; then
  measure=1
  shift
fi
build="${1:-$root/build}"
levels="$root/Game/Levels"
if [ "$measure" = 1 ]; then
  cmake --build "$build" --target TiltBot QueltPlayerData >/dev/null
  runs="$(mktemp)"
  trap 'rm -f "$runs"' EXIT
  "$build/TiltBot" --all --data "$build/Data" --levels "$levels" --route goal --seeds 1,2,3 --budget 60 \
    --output "$runs" >/dev/null
  {
    echo "# The tilt bot's runs of every level (route goal, seeds 1 to 3, its default sensor noise),"
    echo "# written by tools/level-order.sh --measure; the level order's times and par times"
    echo "# come from them (README.md)."
    cat "$runs"
  } >"$levels/bot-times.txt"
fi
cmake --build "$build" --target PlayerDataBaker >/dev/null
"$build/PlayerDataBaker" --levels "$levels" --level-order "$levels/order.txt"
