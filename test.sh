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
#
# Last, a ThreadSanitizer build in build-tsan/ builds and runs the tests
# labelled "tsan" (threaded loading). QUELT_TSAN_TESTS=0 skips that pass,
# QUELT_TSAN_TESTS=only runs nothing else (QUELT_SANITIZE_TESTS=only leaves it
# out unless QUELT_TSAN_TESTS is set).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
jobs="${QUELT_JOBS:-$(nproc)}"
sanitize="${QUELT_SANITIZE_TESTS:-1}"
if [ "$sanitize" = "only" ]; then
  tsan="${QUELT_TSAN_TESTS:-0}"
else
  tsan="${QUELT_TSAN_TESTS:-1}"
fi
if [ "$tsan" = "only" ]; then
  sanitize=skip
fi
build="${QUELT_BUILD_DIR:-$root/build}"

if [ "$sanitize" != "only" ] && [ "$sanitize" != "skip" ]; then
  "$root/tools/build.sh" "$build"
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300 "$@")
fi

# The normal build already knows whether any test carries the label.
if [ "$sanitize" != "0" ] && [ "$sanitize" != "skip" ] &&
  { [ "$sanitize" = "only" ] || [ -s "$build/SanitizeTestPrograms.txt" ]; }; then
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

if [ "$tsan" != "0" ]; then
  tbuild="${QUELT_TSAN_BUILD_DIR:-$root/build-tsan}"
  # Debug: the instrumented tree compiles in about half the optimised time.
  cmake -S "$root" -B "$tbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELT_TSAN=ON \
    -DQUELT_BUILD_BENCHMARKS=OFF >/dev/null
  if [ -s "$tbuild/TsanTestPrograms.txt" ]; then
    echo "ThreadSanitizer pass: $(tr '\n' ' ' <"$tbuild/TsanTestPrograms.txt")"
    cmake --build "$tbuild" -j "$jobs" --target tsan_tests
    # A report fails the test: TSan exits 66 after printing it.
    (cd "$tbuild" && TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
      ctest -j "$jobs" -L tsan --output-on-failure --timeout 300 "$@")
  fi
fi
