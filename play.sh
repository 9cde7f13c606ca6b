#!/usr/bin/env bash
# Sets up the machine, builds the player and runs the game.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
build="${QUELT_BUILD_DIR:-$root/build}"
"$root/tools/build.sh" "$build"
echo "The player is not built yet: the application shell arrives with a later change."
