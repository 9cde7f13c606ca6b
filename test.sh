#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
build="${QUELT_BUILD_DIR:-$root/build}"
"$root/tools/build.sh" "$build"
jobs="${QUELT_JOBS:-$(nproc)}"
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 300 "$@"
