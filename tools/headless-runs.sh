# Shared by the scripts that play short headless level runs
# (stress-headless.sh, fence-probe.sh, heap-checked-runs.sh), by
# measure-window-frame.sh and by shuffle-runs.sh; sourced.

# The script's header comment (its usage): from its second line to its first
# line that is not a comment.
print_usage() {
  sed -n '2,/^[^#]/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

# read_options "LETTER=VARIABLE=DEFAULT..." "$@": each variable gets its
# default, then its option's argument; any other option (or one without its
# argument) prints the usage on standard error and exits 2. The caller then
# shifts $((OPTIND - 1)).
read_options() {
  local spec="$1" letters="" pair rest option
  shift
  for pair in $spec; do
    letters+="${pair%%=*}:"
    rest="${pair#*=}"
    printf -v "${rest%%=*}" '%s' "${rest#*=}"
  done
  OPTIND=1
  while getopts ":$letters" option; do
    for pair in $spec; do
      if [ "$option" = "${pair%%=*}" ]; then
        rest="${pair#*=}"
        printf -v "${rest%%=*}" '%s' "$OPTARG"
        continue 2
      fi
    done
    print_usage >&2
    exit 2
  done
}

# glibc's malloc debug library, or nothing when the machine has none.
find_debug_malloc() {
  ls /usr/lib/*-linux-gnu/libc_malloc_debug.so.0 /lib/*-linux-gnu/libc_malloc_debug.so.0 2>/dev/null | head -n 1
}

# level_one_taps SCREEN: prints the input lines that tap Play, then level 1
# on the level select: for a window of --scale SCREEN (1 or 2), whose touches
# are in its pixels, or for SCREEN "headless", whose touches are in the
# layout's 480 x 320 points at either scale. The measures of level 1 take
# them from here (tools/measure-window-frame.sh, WindowFrameBenchmark).
level_one_taps() {
  local s
  case "$1" in
    1 | headless) s=1 ;;
    2) s=2 ;;
    *) echo "level_one_taps: no screen '$1' (1, 2 or headless)" >&2; return 2 ;;
  esac
  printf '%s\n' "30 touch began 0 $((305 * s)) $((83 * s))" "32 touch ended 0 $((305 * s)) $((83 * s))" \
    "60 touch began 0 $((105 * s)) $((125 * s))" "62 touch ended 0 $((105 * s)) $((125 * s))"
}

# shows_level_one_loaded FILE: whether a player's console output shows level 1
# loaded after level_one_taps: a scene loaded after the menu (the player's
# first load past its start-up scene). Each load prints "Loaded Objects now".
shows_level_one_loaded() {
  [ "$(grep -c 'Loaded Objects now: ' "$1")" -ge 2 ]
}

# write_level_input FILE FRAMES: level_one_taps for a window of scale 1 or a
# run without one, then tilts the screen one way and the other now and then.
write_level_input() {
  local frame
  {
    level_one_taps 1
    for ((frame = 150; frame < $2; frame += 120)); do
      echo "$frame tilt 0.5 -0.4"
      echo "$((frame + 60)) tilt -0.4 0.5"
    done
  } >"$1"
}

# start_virtual_display FILE LOG [CORES]: starts a virtual display (Xvfb,
# 1280 x 1024, on CORES where given), its number written to FILE and its
# output to LOG, and waits for it; sets the caller's `server` (its process)
# and `display` (":N"). False, with the server ended, where it did not start:
# the wait is a guard against a server that never starts, not a timing check.
start_virtual_display() {
  local file="$1" log="$2" cores="${3:-}" number i
  local -a pinned=()
  [ -n "$cores" ] && pinned=(taskset -c "$cores")
  rm -f "$file"
  display=""
  # No GLX: the player draws through EGL, and the server's GL driver
  # would more than double the server's start.
  "${pinned[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -extension GLX \
    3>"$file" >"$log" 2>&1 &
  server=$!
  for ((i = 0; i < 1200; ++i)); do
    number="$(head -n 1 "$file" 2>/dev/null || true)"
    [ -n "$number" ] && { display=":$number"; return 0; }
    sleep 0.05
  done
  kill "$server" 2>/dev/null
  return 1
}

# start_full_screen_window_manager DISPLAY FOLDER [CORES]: starts openbox on
# DISPLAY (on CORES, where given), set to make the player's window fill the
# screen, its files in FOLDER, and waits until it manages the screen (its
# start-up command runs then); false where it did not.
start_full_screen_window_manager() {
  local display="$1" folder="$2" cores="${3:-}" marker i
  local -a pinned=()
  [ -n "$cores" ] && pinned=(taskset -c "$cores")
  marker="$(mktemp -u "$folder/managed-XXXXXX")"
  cat >"$folder/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application title="Quelt">
      <fullscreen>yes</fullscreen>
    </application>
  </applications>
</openbox_config>
XML
  DISPLAY="$display" "${pinned[@]}" openbox --sm-disable --config-file "$folder/openbox.xml" \
    --startup "touch $marker" >>"$folder/openbox.log" 2>&1 &
  for ((i = 0; i < 600; ++i)); do
    [ -e "$marker" ] && return 0
    sleep 0.05
  done
  return 1
}
