#!/usr/bin/env bash
# Writes Game/Levels/order.txt: the level order by difficulty score and the
# par times, generated from the levels, Game/Levels/bot-times.txt (the tilt
# bot's runs; levels without one get a time estimated from their route) and
# Game/Levels/breathers.txt. Game/Levels/README.md documents the rules.
#
#   tools/level-order.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target PlayerDataBaker >/dev/null
"$build/PlayerDataBaker" --levels "$root/Game/Levels" --level-order "$root/Game/Levels/order.txt"
