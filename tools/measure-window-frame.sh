#!/usr/bin/env bash
# Measures two player builds side by side, in a window and headless: level 1
# (chosen on the menu by four touches, level_one_taps in headless-runs.sh, at
# the window's scale) played for FRAMES frames under the
# fixed step, ROUNDS rounds, the builds in ABBA order (A first in odd rounds),
# every run on the timing cores (0 and 1; QUELT_TIMING_CORES changes that),
# each window run on a virtual display of its own (Xvfb, 1280 x 1024, pinned
# to the same cores) with a fresh user-data folder. The setups: a window of
# --scale 1 or 2, "full" (a --scale 1 window the window manager, openbox,
# makes fill the screen: every frame shown scaled through the window's second
# context) and "headless".
#
#   tools/measure-window-frame.sh [-r ROUNDS] [-f FRAMES] [-s "1 2 full headless"] BUILD_A BUILD_B
#
# Each row gives A's and B's medians, the ratio B / A of the medians and the
# spread of the rounds' own ratios (B / A within a round): user and system
# CPU of the player per frame, wall time per frame, process start to the
# first presented frame (--startup-report's line, seen from here) and peak
# RSS. A run in which level 1 did not load (it would time the menu) ends the
# measure with an error. Run it while cores 0 and 1 are otherwise idle.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/headless-runs.sh
. "$root/tools/headless-runs.sh"
read_options "r=rounds=8 f=frames=1200 s=setups=1_2_headless" "$@"
shift $((OPTIND - 1))
setups="${setups//_/ }"
[ $# -eq 2 ] || { print_usage >&2; exit 2; }
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
for build in "${builds[@]}"; do
  [ -x "$build/QueltPlayer" ] && [ -d "$build/Data" ] || { echo "no player in $build" >&2; exit 2; }
done
cores="${QUELT_TIMING_CORES:-0,1}"
[ -x /usr/bin/time ] || { echo "measure-window-frame: /usr/bin/time is needed (Debian's time)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "measure-window-frame: Xvfb is needed for the window runs" >&2; exit 2; }
if [[ " $setups " == *" full "* ]] && ! command -v openbox >/dev/null; then
  echo "measure-window-frame: openbox is needed for the full-screen runs" >&2
  exit 2
fi

work="$(mktemp -d /tmp/quelt-window-frame-XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for setup in $setups; do
  if [ "$setup" = full ]; then level_one_taps 1; else level_one_taps "$setup"; fi >"$work/input-$setup.txt"
done

# run BUILD SETUP: one run; appends "cpu_ms wall_ms start_ms rss_mb" (per
# frame for the first two) to $work/SETUP-BUILD_INDEX.
run() {
  local index="$1" setup="$2" build="${builds[$1]}" display="" start line
  local -a mode
  rm -rf "$work/user" "$work/time" "$work/started" "$work/console"
  mkdir -p "$work/user"
  if [ "$setup" = headless ]; then
    mode=(--headless)
  else
    mode=(--scale "${setup/full/1}")
    if ! start_virtual_display "$work/display" /dev/null "$cores"; then
      server=""
      echo "measure-window-frame: the virtual display did not start" >&2
      exit 1
    fi
    if [ "$setup" = full ] && ! start_full_screen_window_manager "$display" "$work" "$cores"; then
      echo "measure-window-frame: the window manager did not start" >&2
      exit 1
    fi
  fi
  start="$(date +%s%N)"
  env -u WAYLAND_DISPLAY DISPLAY="$display" /usr/bin/time -o "$work/time" -f "%U %S %e %M" \
    taskset -c "$cores" "$build/QueltPlayer" "$build/Data" "${mode[@]}" --fixed-step --frames "$frames" \
    --input "$work/input-$setup.txt" --user-data "$work/user" --startup-report </dev/null 2>/dev/null |
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$work/console"
      if [[ $line == "Startup: first frame presented"* ]] && [ ! -e "$work/started" ]; then
        echo $((($(date +%s%N) - start) / 1000)) >"$work/started"
      fi
    done
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null || true
    server=""
  fi
  [ -s "$work/time" ] && [ -s "$work/started" ] || { echo "measure-window-frame: a run of $build failed" >&2; exit 1; }
  shows_level_one_loaded "$work/console" || {
    echo "measure-window-frame: level 1 never loaded in a run of $build ($setup): it would time the menu" >&2
    exit 1
  }
  awk -v frames="$frames" -v started="$(cat "$work/started")" \
    'END { printf "%.4f %.4f %.1f %.1f\n", ($1 + $2) * 1000 / frames, $3 * 1000 / frames, started / 1000, $4 / 1024 }' \
    "$work/time" >>"$work/$setup-$index"
}

for ((round = 1; round <= rounds; ++round)); do
  for setup in $setups; do
    if ((round % 2)); then order=(0 1); else order=(1 0); fi
    for index in "${order[@]}"; do run "$index" "$setup"; done
  done
  echo "measure-window-frame: round $round of $rounds done" >&2
done

# The table: per setup and figure, both medians, their ratio and the range
# of the rounds' ratios.
echo "A: ${builds[0]}"
echo "B: ${builds[1]}"
echo "$rounds rounds, $frames frames, cores $cores"
printf '| %-10s | %-26s | %10s | %10s | %-20s |\n' setup figure A B "B/A (spread)"
printf '|%s|%s|%s|%s|%s|\n' ------------ ---------------------------- ------------ ------------ ----------------------
for setup in $setups; do
  column=1
  for figure in "CPU per frame (ms)" "wall per frame (ms)" "start to first frame (ms)" "peak RSS (MB)"; do
    paste "$work/$setup-0" "$work/$setup-1" | awk -v c="$column" -v setup="$setup" -v figure="$figure" '
      function median(v, n,   i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      }
      { a[NR] = $c; b[NR] = $(c + 4); r = $(c + 4) / $c; if (NR == 1 || r < low) low = r; if (NR == 1 || r > high) high = r }
      END {
        ma = median(a, NR); mb = median(b, NR)
        ratio = sprintf("%.3f (%.2f-%.2f)", mb / ma, low, high)
        printf "| %-10s | %-26s | %10.2f | %10.2f | %-20s |\n", setup, figure, ma, mb, ratio
      }'
    column=$((column + 1))
  done
done
