#!/usr/bin/env bash
# Runs headless level runs under tools/fence-probe.c, which makes a frame
# fence freed too early show on every run instead of once in a hundred:
#
#   tools/fence-probe.sh [BUILD_DIR] [RUNS] [FRAMES]   (default build, 10 runs, 600 frames)
#
# Passes when no run reports a fence freed while a worker was inside its
# signal and every run exits 0. Where the probe never arms (another driver
# build than the one it knows), it says so and passes: it proves nothing there.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/headless-runs.sh
. "$root/tools/headless-runs.sh"
build="$(cd "${1:-$root/build}" && pwd)" || exit 2
runs="${2:-10}"
frames="${3:-600}"
player="$build/QueltPlayer"
[ -x "$player" ] || { echo "fence probe: no $player" >&2; exit 2; }
work="$(mktemp -d /tmp/quelt-fence-probe-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/fence-probe.so" "$root/tools/fence-probe.c" -ldl || exit 2
write_level_input "$work/input.txt" "$frames"

run() {
  mkdir -p "$work/user-$1"
  LD_PRELOAD="$work/fence-probe.so" timeout -s KILL 300 "$player" "$build/Data" --headless --fixed-step \
    --frames "$frames" --input "$work/input.txt" --user-data "$work/user-$1" >"$work/log-$1" 2>&1 </dev/null
  echo "$?" >"$work/status-$1"
}
for ((i = 1; i <= runs; ++i)); do
  run "$i" &
  # Two at a time: the probe's sleeps leave the cores mostly idle.
  if ((i % 2 == 0)); then wait; fi
done
wait

armed=0
failed=0
for ((i = 1; i <= runs; ++i)); do
  status="$(cat "$work/status-$i")"
  line="$(grep -o 'armed [0-9]* times, [0-9]* freed' "$work/log-$i" | tail -n 1)"
  n="$(echo "$line" | awk '{ print $2 }')"
  freed="$(echo "$line" | awk '{ print $4 }')"
  armed=$((armed + ${n:-0}))
  echo "fence probe: run $i: exit $status, ${line:-no probe line}"
  if [ "$status" != 0 ] || [ "${freed:-0}" != 0 ] || grep -q 'was freed while' "$work/log-$i"; then
    failed=$((failed + 1))
    grep -A 12 'freeing thread' "$work/log-$i" | head -n 40
    tail -n 20 "$work/log-$i"
  fi
done
if [ "$failed" != 0 ]; then
  echo "fence probe: $failed of $runs runs failed"
  exit 1
fi
if [ "$armed" = 0 ]; then
  echo "fence probe: the probe never armed (another driver build): nothing shown"
  exit 0
fi
echo "fence probe: $runs runs, armed $armed times, no fence freed early"
