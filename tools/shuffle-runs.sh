#!/usr/bin/env bash
# Runs every test program of a build tree whole, shuffled, with several
# random seeds, to find tests that pass or fail by the order they run in.
# Run by hand (test.sh does not run it); it is heavy, so start it under nice.
#
#   tools/shuffle-runs.sh [options] BUILD_DIR
#     -n COUNT     seeds drawn at random (default 20), printed first
#     -s S1,S2..   these seeds instead (1..99999)
#     -j JOBS      runs at a time (default 3)
#     -t SECONDS   a run's time limit (default 900, as the tree's own whole runs)
#     -R REGEX     only the programs whose name matches
#     -o FOLDER    where the logs of failed runs go (default BUILD_DIR/shuffle-runs)
#
#   nice tools/shuffle-runs.sh -j 3 build-sanitize
#   tools/shuffle-runs.sh -s 92783 -R '^Test_Game_Scripts$' build-sanitize
#
# The programs and their folders are those of the tree's CTest cases labelled
# "whole" (cmake/QueltTargets.cmake). Each run is the program with
# --gtest_shuffle --gtest_random_seed=SEED --gtest_repeat=2 (a test that
# leaves something changed fails the second round); the table at the end
# gives the program, the seed, the result and the tests that failed (for a
# run that crashed or timed out, the test it was in). A failed run's log is
# kept as FOLDER/PROGRAM-SEED.log. The status is 1 when any run failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/headless-runs.sh
. "$root/tools/headless-runs.sh"

read_options "n=count=20 s=seeds= j=jobs=3 t=limit=900 R=filter= o=logs=" "$@"
shift $((OPTIND - 1))
seeds="${seeds//,/ }"
if [ $# -ne 1 ] || [ ! -f "$1/CTestTestfile.cmake" ]; then
  echo "usage: $0 [-n COUNT | -s SEEDS] [-j JOBS] [-t SECONDS] [-R REGEX] [-o FOLDER] BUILD_DIR" >&2
  echo "(BUILD_DIR: a configured build tree with its test programs built)" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
logs="${logs:-$build/shuffle-runs}"
mkdir -p "$logs"
logs="$(cd "$logs" && pwd)"

if [ -z "$seeds" ]; then
  for ((i = 0; i < count; i++)); do
    seeds+="$(((RANDOM * 32768 + RANDOM) % 99999 + 1)) "
  done
fi
for seed in $seeds; do
  if ! [[ "$seed" =~ ^[0-9]+$ ]] || [ "$seed" -lt 1 ] || [ "$seed" -gt 99999 ]; then
    echo "$0: a seed is a number from 1 to 99999: $seed" >&2
    exit 2
  fi
done

# Each whole program: "NAME<TAB>FOLDER<TAB>PROGRAM" (its case's command is the
# program with --gtest_shuffle; the shards of a program's run, which share its
# tests out, make one whole run here).
list="$(mktemp)"
results="$(mktemp)"
trap 'rm -f "$list" "$results"' EXIT
(cd "$build" && ctest -N -V -L '^whole$') | awk '
  /: Test command: / { sub(/^[0-9]+: Test command: /, ""); command = $0 }
  /: Working Directory: / { sub(/^[0-9]+: Working Directory: /, ""); folder = $0 }
  /^  Test +#[0-9]+: / {
    if (command ~ /"--gtest_shuffle"/) {
      program = command; sub(/ .*/, "", program)
      name = program; sub(/.*\//, "", name)
      if (!seen[program]++)
        printf "%s\t%s\t%s\n", name, folder, program
    }
    command = ""; folder = ""
  }' | { if [ -n "$filter" ]; then awk -F '\t' -v re="$filter" '$1 ~ re'; else cat; fi; } >"$list"
programs=$(wc -l <"$list")
if [ "$programs" -eq 0 ]; then
  echo "$0: no whole test program in $build${filter:+ matching $filter}" >&2
  exit 2
fi
echo "seeds: $seeds"
echo "$programs programs, $(wc -w <<<"$seeds") seeds, $jobs at a time, ${limit} s a run; failed runs' logs in $logs"

# One run: appends "NAME SEED RESULT FAILED-TESTS" to the results.
run_one() {
  local name="$1" folder="$2" program="$3" seed="$4"
  local log="$logs/$name-$seed.log" status=0 result tests
  (cd "$folder" && timeout --kill-after=30 "$limit" "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat=2) \
    >"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    rm -f "$log"
    echo "$name $seed pass -" >>"$results"
    return
  fi
  # gtest lists the failed tests at the end; a run cut short names the test
  # it was in.
  tests=$(sed -n 's/^\[  FAILED  \] \([^ ]*\)\( (.*)\|, where .*\)\{0,1\}$/\1/p' "$log" | sort -u | paste -sd, -)
  if [ -z "$tests" ]; then
    tests="in:$(grep -a '^\[ RUN      \] ' "$log" | tail -n 1 | sed 's/^\[ RUN      \] //')"
  fi
  case "$status" in
  124 | 137) result="timeout" ;;
  1) result="fail" ;;
  *) result="fail($status)" ;;
  esac
  echo "$name $seed $result ${tests:--}" >>"$results"
}

start=$SECONDS
for seed in $seeds; do
  while IFS=$'\t' read -r name folder program; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    run_one "$name" "$folder" "$program" "$seed" &
  done <"$list"
done
wait

echo
sort -k1,1 -k2,2n "$results" |
  awk 'BEGIN { printf "%-52s %6s  %-9s %s\n", "program", "seed", "result", "failed tests" }
       { printf "%-52s %6s  %-9s %s\n", $1, $2, $3, $4; if ($3 == "pass") p++; else f++ }
       END { printf "\n%d passed, %d failed\n", p, f }'
echo "($(((SECONDS - start) / 60)) min)"
! grep -qv ' pass -$' "$results"
