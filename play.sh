#!/usr/bin/env bash
# Sets up the machine, builds the player and its baked data, and plays: in a
# window when a display is set, else headless for three seconds, keeping the
# last frame as a PNG. Arguments go to the player (QueltPlayer --help).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
build="${QUELT_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${QUELT_JOBS:-$(nproc)}" --target QueltPlayer
player="$build/QueltPlayer"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$player" "$@"
fi
shot="$build/play-screenshot.png"
echo "No display: playing headless for 3 seconds; the last frame goes to $shot"
exec "$player" --headless --frames 180 --screenshot "$shot" "$@"
