#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs every test.
#
#   ./test.sh [ctest arguments...]
#
# 1. The normal (optimised) build in build/ builds the player, the tools and
#    the benchmarks (target `programs`). Its tests would repeat the sanitizer
#    tree's, so they run only with QUELT_NORMAL_TESTS=1 (every test in its own
#    process), but for the signal tests of the player's start (crash report,
#    stop). Then the tilt bot plays every level under glibc's heap checks
#    and the frame fence probe runs (tools/heap-checked-runs.sh;
#    QUELT_HEAP_CHECKED_RUNS=0 skips them).
# 2. An AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#    (clang, Debug) runs every test program whole and shuffled in one process
#    (label "whole"; programs that do not pass whole yet run test by test,
#    label "single"), then runs each fuzz target for QUELT_FUZZ_SECONDS
#    seconds (default 20; 0 skips it). QUELT_SANITIZE_TESTS=0 skips this
#    pass, QUELT_SANITIZE_TESTS=only runs nothing else.
# 3. A ThreadSanitizer build in build-tsan/ runs the threaded programs (label
#    "tsan"). QUELT_TSAN_TESTS=0 skips this pass, QUELT_TSAN_TESTS=only runs
#    nothing else (QUELT_SANITIZE_TESTS=only leaves it out unless
#    QUELT_TSAN_TESTS is set).
#
# Before anything builds, a C or C++ file that differs from .clang-format
# fails the run (tools/format.sh --check lists them), and every tree builds
# with warnings as errors (QUELT_WERROR=ON).
#
# The compiler cache (ccache) is keyed relative to the source root, so a
# second clone at another path reuses what the first one compiled. Each pass
# prints its wall and CPU time ("[test.sh] ...").
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/tools/setup.sh"
"$root/tools/format.sh" --check
jobs="${QUELT_JOBS:-$(nproc)}"
export QUELT_JOBS="$jobs"
sanitize="${QUELT_SANITIZE_TESTS:-1}"
if [ "$sanitize" = "only" ]; then
  tsan="${QUELT_TSAN_TESTS:-0}"
else
  tsan="${QUELT_TSAN_TESTS:-1}"
fi
if [ "$tsan" = "only" ]; then
  sanitize=skip
fi
fuzz_seconds="${QUELT_FUZZ_SECONDS:-20}"
build="${QUELT_BUILD_DIR:-$root/build}"

# Prints the wall time and the CPU time of everything it ran since the last
# call: "[test.sh] <name>: 3.2 min wall, 6.1 CPU-min".
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } print t }' "$times_file"
}
times >"$times_file"
mark_wall=$SECONDS
mark_cpu=$(cpu_seconds)
report() {
  local cpu
  times >"$times_file"
  cpu=$(cpu_seconds)
  awk -v n="$1" -v w=$((SECONDS - mark_wall)) -v c="$cpu" -v c0="$mark_cpu" \
    'BEGIN { printf "[test.sh] %s: %.1f min wall, %.1f CPU-min\n", n, w / 60, (c - c0) / 60 }'
  mark_wall=$SECONDS
  mark_cpu=$cpu
}

if [ "$sanitize" != "only" ] && [ "$sanitize" != "skip" ]; then
  if [ "${QUELT_NORMAL_TESTS:-0}" = "1" ]; then
    "$root/tools/build.sh" "$build" -DQUELT_WERROR=ON
    report "normal build"
    (cd "$build" && ctest -j "$jobs" -LE '^whole$' --output-on-failure --timeout 300 "$@")
    report "normal tests"
  else
    cmake -S "$root" -B "$build" -G Ninja -DQUELT_WERROR=ON >/dev/null
    cmake --build "$build" -j "$jobs" --target programs
    report "normal build"
    # The player's own sigaction is in this build alone (the sanitizers
    # intercept theirs): its tests that send signals during the start.
    cmake --build "$build" -j "$jobs" --target Test_Runtime_Utilities Test_PlatformDependent_Linux
    (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300 \
      -R '^(CrashReport\.A(Fault|Handler)|PlayerCrashReport\.|PlayerProcess\.StopSignalDuringTheStart)')
    report "normal signal tests"
  fi
  if [ "${QUELT_HEAP_CHECKED_RUNS:-1}" != "0" ]; then
    "$root/tools/heap-checked-runs.sh" "$build"
    report "heap-checked runs"
  fi
fi

# The sanitizer trees build with clang: it compiles the instrumented test code
# in about two thirds of gcc's time, and it builds the fuzz targets.
compilers=()
fuzz=OFF
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fuzz=ON
fi

if [ "$sanitize" != "0" ] && [ "$sanitize" != "skip" ]; then
  sbuild="${QUELT_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  "$root/tools/build.sh" "$sbuild" "${compilers[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DQUELT_SANITIZE=ON -DQUELT_FUZZ="$fuzz" -DQUELT_BUILD_BENCHMARKS=OFF -DQUELT_WERROR=ON
  report "sanitizer build"
  # Each whole program has a limit of its own (cmake/QueltTargets.cmake);
  # --timeout is for the cases that have none.
  (cd "$sbuild" && ctest -j "$jobs" -L '^(whole|single)$' --output-on-failure --timeout 900 "$@")
  report "sanitizer tests"
  if [ "$fuzz_seconds" != "0" ] && [ -s "$sbuild/FuzzTargets.txt" ]; then
    "$root/tools/fuzz.sh" "$sbuild" "$fuzz_seconds"
    report "fuzzing"
  fi
fi

if [ "$tsan" != "0" ]; then
  tbuild="${QUELT_TSAN_BUILD_DIR:-$root/build-tsan}"
  # Debug: the engine compiles at -O1, test code at -O0.
  cmake -S "$root" -B "$tbuild" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUELT_TSAN=ON \
    -DQUELT_BUILD_BENCHMARKS=OFF -DQUELT_WERROR=ON >/dev/null
  if [ -s "$tbuild/TsanTestPrograms.txt" ]; then
    echo "ThreadSanitizer pass: $(tr '\n' ' ' <"$tbuild/TsanTestPrograms.txt")"
    cmake --build "$tbuild" -j "$jobs" --target tsan_tests
    report "ThreadSanitizer build"
    # A report fails the test: TSan exits 66 after printing it. The
    # suppressions leave out the software rasteriser's own locking.
    (cd "$tbuild" &&
      TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan-suppressions.txt ${TSAN_OPTIONS:-}" \
      ctest -j "$jobs" -L tsan --output-on-failure --timeout 900 "$@")
    report "ThreadSanitizer tests"
  fi
fi
