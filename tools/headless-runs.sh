# Shared by the scripts that play short headless level runs
# (stress-headless.sh, fence-probe.sh, heap-checked-runs.sh) and by
# shuffle-runs.sh; sourced.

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

# write_level_input FILE FRAMES: taps Play, then level 1 on the level select,
# then tilts the screen one way and the other now and then.
write_level_input() {
  local frame
  {
    echo "30 touch began 0 305 83"
    echo "32 touch ended 0 305 83"
    echo "60 touch began 0 105 125"
    echo "62 touch ended 0 105 125"
    for ((frame = 150; frame < $2; frame += 120)); do
      echo "$frame tilt 0.5 -0.4"
      echo "$((frame + 60)) tilt -0.4 0.5"
    done
  } >"$1"
}
