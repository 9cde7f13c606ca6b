#!/usr/bin/env bash
# Plays level runs under tools/fence-probe.c, which makes a frame fence
# freed too early show on every run instead of once in a hundred, and names
# every fence of the rasteriser's that no fence of the player held:
#
#   tools/fence-probe.sh [BUILD_DIR] [RUNS] [FRAMES]   (default build, 10 runs, 600 frames)
#
# RUNS headless runs and RUNS runs in a window on a virtual display (Xvfb),
# every other one in a window the window manager (openbox) makes fill the
# screen, where the player draws into renderbuffers shown scaled through its
# second context; and one run of each kind that writes a screenshot at its
# end. Passes when no run reports a fence freed while a worker was inside its
# signal or a fence no fence of the player held, and every run exits 0.
# Where the probe never arms (another driver build than the one it knows),
# it proves nothing: that fails too, saying so. Without Xvfb the window runs
# are left out, with a line.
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
cleanup() {
  pkill -P $$ 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cc -shared -fPIC -O2 -o "$work/fence-probe.so" "$root/tools/fence-probe.c" -ldl || exit 2
write_level_input "$work/input.txt" "$frames"

# Each window run gets a virtual display of its own: on a shared one only
# the newest window has the focus, and the others pause. The window is the
# 480 x 320 one (--scale 1), whose points the level input's touches are.
if ! command -v Xvfb >/dev/null; then
  echo "fence probe: no Xvfb on this machine: the window runs are left out"
fi
if command -v Xvfb >/dev/null && ! command -v openbox >/dev/null; then
  echo "fence probe: no openbox on this machine: the full-screen runs play in a window of the picture's size"
fi

# run NAME MODE [ARGS...]: one level run, headless, in a window ("window")
# or in a window that fills the screen ("full").
run() {
  local name="$1" mode="$2"
  shift 2
  mkdir -p "$work/user-$name"
  if [ "$mode" != headless ]; then
    local server display
    if ! start_virtual_display "$work/display-$name" "$work/xvfb-$name.log"; then
      echo "fence probe: $name: the virtual display did not start" >"$work/log-$name"
      echo 2 >"$work/status-$name"
      return
    fi
    if [ "$mode" = full ] && command -v openbox >/dev/null; then
      mkdir -p "$work/openbox-$name"
      if ! start_full_screen_window_manager "$display" "$work/openbox-$name"; then
        kill "$server" 2>/dev/null
        echo "fence probe: $name: the window manager did not start" >"$work/log-$name"
        echo 2 >"$work/status-$name"
        return
      fi
    fi
    env -u WAYLAND_DISPLAY DISPLAY="$display" LD_PRELOAD="$work/fence-probe.so" timeout -s KILL 300 \
      "$player" "$build/Data" --fixed-step --scale 1 --frames "$frames" --input "$work/input.txt" \
      --user-data "$work/user-$name" "$@" >"$work/log-$name" 2>&1 </dev/null
    echo "$?" >"$work/status-$name"
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  else
    LD_PRELOAD="$work/fence-probe.so" timeout -s KILL 300 "$player" "$build/Data" --headless --fixed-step \
      --frames "$frames" --input "$work/input.txt" --user-data "$work/user-$name" "$@" \
      >"$work/log-$name" 2>&1 </dev/null
    echo "$?" >"$work/status-$name"
  fi
}

names=()
for ((i = 1; i <= runs; ++i)); do names+=("headless-$i"); done
names+=("headless-screenshot")
if command -v Xvfb >/dev/null; then
  for ((i = 1; i <= runs; ++i)); do
    if ((i % 2)); then names+=("window-$i"); else names+=("full-$i"); fi
  done
  names+=("window-screenshot" "full-screenshot")
fi
started=0
for name in "${names[@]}"; do
  mode="${name%%-*}"
  case "$name" in
    *-screenshot) run "$name" "$mode" --screenshot "$work/$name.png" & ;;
    *) run "$name" "$mode" & ;;
  esac
  # Three at a time: the probe's sleeps leave the cores mostly idle.
  if (((++started) % 3 == 0)); then wait; fi
done
wait

armed=0
failed=0
for name in "${names[@]}"; do
  status="$(cat "$work/status-$name")"
  line="$(grep -o 'armed [0-9]* times, [0-9]* freed, [0-9]* unheld' "$work/log-$name" | tail -n 1)"
  n="$(echo "$line" | awk '{ print $2 }')"
  freed="$(echo "$line" | awk '{ print $4 }')"
  unheld="$(echo "$line" | awk '{ print $6 }')"
  armed=$((armed + ${n:-0}))
  echo "fence probe: $name: exit $status, ${line:-no probe line}"
  if [ "$status" != 0 ] || [ -z "$line" ] || [ "${freed:-0}" != 0 ] || [ "${unheld:-0}" != 0 ] ||
    grep -q 'was freed while' "$work/log-$name" ||
    { [ "${name#*-}" = screenshot ] && [ ! -s "$work/$name.png" ]; }; then
    failed=$((failed + 1))
    grep -A 16 "freeing thread" "$work/log-$name" | head -n 60
    tail -n 20 "$work/log-$name"
  fi
done
if [ "$failed" != 0 ]; then
  echo "fence probe: $failed of ${#names[@]} runs failed"
  exit 1
fi
if [ "$armed" = 0 ]; then
  echo "fence probe: the probe never armed: it does not know this driver build (tools/fence-probe.c" \
    "names the one it knows), and nothing was shown"
  exit 1
fi
echo "fence probe: ${#names[@]} runs (headless and in a window), armed $armed times, no fence freed early," \
  "none the player did not hold"
