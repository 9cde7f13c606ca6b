#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs every test.
#
#   ./test.sh [ctest arguments...]
#
# First the normal build in build/ runs all tests. Then, when any test is
# labelled "sanitize" (see cmake/QueltTargets.cmake), an AddressSanitizer +
# UndefinedBehaviorSanitizer build in build-sanitize/ builds just those test
# programs and runs them. QUELT_SANITIZE_TESTS=0 skips that pass,
# QUELT_SANITIZE_TESTS=only runs nothing else.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
jobs="${QUELT_JOBS:-$(nproc)}"
sanitize="${QUELT_SANITIZE_TESTS:-1}"
build="${QUELT_BUILD_DIR:-$root/build}"

if [ "$sanitize" != "only" ]; then
  "$root/tools/build.sh" "$build"
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@")
fi

# The normal build already knows whether any test carries the label.
if [ "$sanitize" != "0" ] && { [ "$sanitize" = "only" ] || [ -s "$build/SanitizeTestPrograms.txt" ]; }; then
  sbuild="${QUELT_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  # -O0 compiles the instrumented tree in about two thirds of the optimised time.
  cmake -S "$root" -B "$sbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON \
    -DQUELT_BUILD_BENCHMARKS=OFF >/dev/null
  if [ -s "$sbuild/SanitizeTestPrograms.txt" ]; then
    echo "Sanitizer pass: $(tr '\n' ' ' <"$sbuild/SanitizeTestPrograms.txt")"
    cmake --build "$sbuild" -j "$jobs" --target sanitize_tests
    (cd "$sbuild" && ctest -j "$jobs" -L sanitize --output-on-failure --timeout 300 "$@")
  fi
fi
