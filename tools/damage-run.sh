#!/usr/bin/env bash
# Runs the player over damaged copies of its data and user files and
# tabulates how each run ended:
#   tools/damage-run.sh [BUILD_DIR] [OUT_DIR]     (default build, a temporary folder)
#
# Each kind of data file (mainData, the menu's and level 1's level files,
# level 1's shared assets, resources.assets, the two script assemblies, the
# built-in resources) and each user file (GameService.json, DialogPlugin.json,
# Preferences.txt) is in turn missing, truncated (0, 1 and 17 bytes, half, one
# byte short), bit-flipped (5 seeds, 50 bytes each), unreadable, or a folder
# (the built-in resources also a FIFO, and so is each file of Managed: the
# assemblies, their symbols; a read that opens one plainly would wait on it
# for good). Some data files are also swapped for another valid file of the
# build (swap-<file>: level 1's file for level 2's, its shared assets for
# level 2's, the resources for a level's shared assets, mainData for the
# menu's level file), and the data build's record of the folder
# (DataFiles.txt) is missing. Each user file is also cut to 17 bytes while an
# earlier damaged copy is there ("again": both copies must stay, and a line
# must name the new one), and GameService.json names a member twice
# ("duplicate": a line must say so). GameService.json and DialogPlugin.json
# also hold 100,000 members nested or in an array ("shape": the game must not
# stand still while one is read). Level 2's file and its shared assets
# take every damage too, asked for from level 1 (its own rows choose level 1
# from the level select) by the next-level arrow of its paused screen
# ("pause") and of its level-complete screen, the goal reached ("goal"). Last, two players at once on one
# user-data folder (DAMAGE_PAIRS trials, default 12, the second started a
# tenth of a second later in each): each trial counts as "told" when the
# second says the folder is in use and names at its quit the progress it
# could not save, "silent" when a player's progress could be lost without a
# line, "apart" when the first had ended before the second started. Every run
# starts the game headless with a fixed step, taps Play and level 1, and
# tilts the screen later; it runs twice, to frame 330 and to frame 420 (the
# tilt comes in between), each with a screenshot of its last frame.
#
# A run is counted as
#   signal    it ended on a signal (a crash, an abort)
#   hang      it did not end within the time limit
#   start     exit 1 with a line naming the damaged file (a start failure)
#   unnamed   exit 1 without a line naming the damaged file
#   frozen    exit 0, but the screen did not change between frame 330 and 420
#             while the tilt should have moved it, or the last frame shows the
#             loading screen's text (a game that cannot be used)
#   repeated  exit 0, but the damaged file is named on more than 20 lines (a
#             level's file or shared assets: on more than one)
#   overwrote "again": the earlier damaged copy is gone or changed, or no
#             line names the new copy
#   unsaid    "duplicate": no line says the member is given twice
#   ok        exit 0 and the screen moved
#   exit N    any other exit status
# The output files are damaged too: --screenshot and --audio-wav each point at
# a device node (a null and a full device of the case's own, made with
# mknod), a FIFO, a symbolic link to a regular file, and a file on a full
# device (a 16 KiB tmpfs; full-disk-old: an old file is there); those need
# root and are "skipped" without it. One run each, to frame 120, counted as
#   refused   exit 2 with a line naming the path, the path left as it was
#   cut       a full disk: a file is left where none was, the old file
#             changed, or a temporary is left beside it
#   failed    exit 3 with a line naming the path and saying what is there
#             now (the write did not succeed)
#   replaced  the device, FIFO or link was replaced or written through
#   silent    exit 0 (nothing said)
#   hang, signal, exit N as above.
# The user-data folder's lock file, Player.lock, is also a folder and a file
# the player may not write (root's, mode 0644): a player alone must lock it
# as it is, and a player started while another holds the lock (flock(1)
# stands for the first player) must say the folder is in use and write
# nothing in it. Counted as
#   told      both hold
#   unlocked  the player alone did not take the lock (or said it could not)
#   wrote     the second player changed a file of the folder
#   silent    the second player did not say the folder is in use
# Player.lock is also a symbolic link to a path that does not exist ("lock
# dangling-link"): the player must refuse it with its line and make nothing
# where it points. Counted as
#   refused   the line names the link, nothing made, the link left as it is
#   followed  a file was made where the link points, or the link was replaced
#   unsaid    no line says the lock file is a symbolic link
# Damaged copies of a user file (GameService.json, Preferences.txt): "wrapped"
# runs the player seven times, the file damaged before each run, with a copy
# numbered 999999999999999999 there first (the numbers wrap past it);
# "folder" runs it once with a folder named as the lowest copy, holding a
# file, beside five copies (so one copy is dropped). Counted as
#   kept      every run made a copy named on its log, the copy dropped was
#             always the oldest left, and the folder stayed with its file
#   dropped   a copy was dropped that was not the oldest (a later run's)
#   deleted   the folder or its file went
#   lost      a run made no copy, or no line names it
# Last, crash signals (SEGV, BUS, ILL, FPE, ABRT) and TERM and INT are sent
# to headless runs at delays from 0 to 100 ms after their start, and at 300 ms
# and 1 s (DAMAGE_SIGNAL_TRIALS runs each, default 1): a crash signal must end
# the run with its crash report ("reported"; "early" before the player's first
# instruction; "silent" or "hang" otherwise), TERM and INT within 2 s ("ended";
# "late" or "hang" otherwise); see run_signal_case.
# The table lists every case with its outcome; the counts per kind follow.
# Runs go as an unprivileged user (nobody) when started as root, so that an
# unreadable file is unreadable. DAMAGE_JOBS runs go at once (default 3);
# DAMAGE_TIMEOUT is the time limit of one run in seconds (default 180);
# DAMAGE_ONLY limits the run to the cases whose line ("data level0 folder",
# "output screenshot fifo") contains it.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$(mktemp -d /tmp/quelt-damage-XXXXXX)}"
jobs="${DAMAGE_JOBS:-3}"
limit="${DAMAGE_TIMEOUT:-180}"
only="${DAMAGE_ONLY:-}"
player="$build/QueltPlayer"
data="$build/Data"
if [ ! -x "$player" ] || [ ! -f "$data/mainData" ]; then
  echo "no player or data in $build (cmake --build $build --target QueltPlayer)" >&2
  exit 2
fi
mkdir -p "$out"
chmod 755 "$out"

# The runs' user when run as root.
runas=()
if [ "$(id -u)" = 0 ]; then
  runas=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

cat >"$out/input.txt" <<'EOF'
# Play, then level 1; later a tilt that moves whatever screen is shown.
60 touch began 0 370 80
62 touch ended 0 370 80
150 touch began 0 105 125
152 touch ended 0 105 125
340 tilt 0.8 0.8
EOF

# A clean run makes the user files the user-file cases damage.
mkdir -p "$out/clean-user" "$out/cache"
chmod 777 "$out/clean-user" "$out/cache"
export XDG_CACHE_HOME="$out/cache"
"${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 420 --input "$out/input.txt" \
  --user-data "$out/clean-user" "$data" >"$out/clean.log" 2>&1
echo "clean run: exit $? ($(ls "$out/clean-user" | tr '\n' ' '))"

# damage FILE KIND: damages FILE in place (a new file: the data copies share
# the untouched files through hard links).
damage() {
  local file="$1" kind="$2" tmp="$1.damage"
  case "$kind" in
    missing) rm -rf "$file" ;;
    folder) rm -f "$file"; mkdir "$file"; chmod 777 "$file" ;;
    fifo) rm -rf "$file"; mkfifo -m 666 "$file" ;;
    unreadable) cp "$file" "$tmp"; rm -f "$file"; mv "$tmp" "$file"; chmod 000 "$file" ;;
    cut-0 | cut-1 | cut-17) head -c "${kind#cut-}" "$file" >"$tmp"; rm -f "$file"; mv "$tmp" "$file" ;;
    cut-half) head -c "$(($(stat -c %s "$file") / 2))" "$file" >"$tmp"; rm -f "$file"; mv "$tmp" "$file" ;;
    cut-short) head -c "$(($(stat -c %s "$file") - 1))" "$file" >"$tmp"; rm -f "$file"; mv "$tmp" "$file" ;;
    swap-*) cp "$(dirname "$file")/${kind#swap-}" "$tmp"; rm -f "$file"; mv "$tmp" "$file" ;;
    again)
      printf 'an earlier damaged copy' >"$file.damaged"; chmod 666 "$file.damaged"
      head -c 17 "$file" >"$tmp"; rm -f "$file"; mv "$tmp" "$file" ;;
    duplicate)
      python3 - "$file" "$tmp" <<'EOF'
import sys
text = open(sys.argv[1]).read().rstrip()
assert text.endswith("}")
text = text[:-1].rstrip()
comma = "" if text.endswith("{") else ","
open(sys.argv[2], "w").write(text + comma + ' "player": {"playerID": "L:twice", "alias": "twice"}}\n')
EOF
      rm -f "$file"; mv "$tmp" "$file" ;;
    flip-*)
      python3 - "$file" "$tmp" "${kind#flip-}" <<'EOF'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(int(sys.argv[3]))
for _ in range(min(50, len(data))):
    at = rng.randrange(len(data))
    data[at] ^= rng.randrange(1, 256)
open(sys.argv[2], "wb").write(data)
EOF
      rm -f "$file"; mv "$tmp" "$file" ;;
  esac
  if [ -f "$file" ] && [ "$kind" != unreadable ]; then chmod 666 "$file"; fi
}

# run_case NAME WHERE FILE KIND: one case, both runs; prints its table row.
run_case() {
  local name="$1" where="$2" file="$3" kind="$4"
  local dir="$out/cases/$name" input="$out/input.txt"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -al "$data" "$dir/Data"
  cp -a "$out/clean-user" "$dir/User"
  chmod -R a+rwX "$dir/User"
  level_way_setup "$where" "$dir/User"
  if [ "$where" != user ]; then
    damage "$dir/Data/$file" "$kind"
  else
    [ -e "$dir/User/$file" ] || printf '{}' >"$dir/User/$file"
    damage "$dir/User/$file" "$kind"
  fi
  chmod 777 "$dir"
  chmod 755 "$dir/Data" "$dir/Data/Managed" 2>/dev/null
  local status=() frames
  for frames in 330 420; do
    "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames "$frames" \
      --input "$input" --screenshot "$dir/frame$frames.png" --user-data "$dir/User" \
      "$dir/Data" >"$dir/run$frames.log" 2>&1
    status+=("$?")
  done
  local outcome="" s
  for s in "${status[@]}"; do
    if [ "$s" = 124 ] || [ "$s" = 137 ]; then outcome="hang"; break; fi
    if [ "$s" -gt 128 ]; then outcome="signal $((s - 128))"; break; fi
  done
  local base
  base="$(basename "$file")"
  if [ -z "$outcome" ]; then
    if [ "${status[1]}" = 1 ]; then
      if grep -qF "$base" "$dir/run420.log"; then outcome="start"; else outcome="unnamed"; fi
    elif [ "${status[1]}" != 0 ]; then
      outcome="exit ${status[1]}"
    elif [ -f "$dir/frame330.png" ] && [ -f "$dir/frame420.png" ] && cmp -s "$dir/frame330.png" "$dir/frame420.png"; then
      outcome="frozen"
    elif shows_loading "$dir/frame420.png"; then
      outcome="frozen"
    elif [ "$(lines_naming "$file" "$dir/run420.log")" -gt "$(named_at_most "$file")" ]; then
      outcome="repeated"
    elif [ "$kind" = again ] && { [ "$(cat "$dir/User/$file.damaged" 2>/dev/null)" != "an earlier damaged copy" ] ||
      [ ! -e "$dir/User/$file.damaged.2" ] || ! grep -qF "$file.damaged.2" "$dir/run330.log"; }; then
      outcome="overwrote"
    elif [ "$kind" = duplicate ] && ! grep -qF "given more than once" "$dir/run330.log"; then
      outcome="unsaid"
    else
      outcome="ok"
    fi
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' "$where" "${file// /_}" "$kind" "$outcome" "$(lines_naming "$file" "$dir/run420.log") lines name it"
}

# run_pair TRIAL: two players on one user-data folder, the second started
# TRIAL tenths of a second after the first; prints its table row.
run_pair() {
  local trial="$1"
  local dir="$out/cases/pair-$trial"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -a "$out/clean-user" "$dir/User"
  chmod -R a+rwX "$dir/User"
  chmod 777 "$dir"
  "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 420 --input "$out/input.txt" \
    --user-data "$dir/User" "$data" >"$dir/first.log" 2>&1 &
  local first=$!
  sleep "$(awk -v t="$trial" 'BEGIN { print t / 10 }')"
  local overlapped=yes
  kill -0 "$first" 2>/dev/null || overlapped=no
  "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 420 --input "$out/input.txt" \
    --user-data "$dir/User" "$data" >"$dir/second.log" 2>&1
  local second=$?
  wait "$first"
  local statuses=("$?" "$second") outcome="" s
  for s in "${statuses[@]}"; do
    if [ "$s" = 124 ] || [ "$s" = 137 ]; then outcome="hang"; break; fi
    if [ "$s" -gt 128 ]; then outcome="signal $((s - 128))"; break; fi
    if [ "$s" != 0 ]; then outcome="exit $s"; break; fi
  done
  local told
  told="$(grep -l "is in use by another player" "$dir/first.log" "$dir/second.log" | wc -l)"
  if [ -z "$outcome" ] && [ "$overlapped" = no ]; then
    outcome="apart"
  elif [ -z "$outcome" ]; then
    # One of them holds the folder; the other says so and names its unsaved progress.
    if [ "$told" = 1 ] && grep -h "Not saved at quit: " "$dir/first.log" "$dir/second.log" | grep -qF "Preferences.txt"; then
      outcome="told"
    else
      outcome="silent"
    fi
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' "pair" "user-data" "trial-$trial" "$outcome" "$told players say the folder is in use"
}
# lock_case_folder DIR: DIR/User a copy of the clean user folder that the
# runs' user may change, without its Player.lock.
lock_case_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -a "$out/clean-user" "$1/User"
  chmod -R a+rwX "$1/User"
  chmod 777 "$1"
  rm -rf "$1/User/Player.lock"
}

# run_lock_player DIR LOG: a player on DIR/User to frame 330, its output in
# DIR/LOG.
run_lock_player() {
  "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 330 --input "$out/input.txt" \
    --user-data "$1/User" "$data" >"$1/$2" 2>&1
}

# run_lock_case KIND: the lock file damaged (folder, unwritable); a player
# alone, then one while the lock is held; prints its table row.
run_lock_case() {
  local kind="$1"
  local dir="$out/cases/lock-$kind" lock outcome="" status
  lock_case_folder "$dir"
  lock="$dir/User/Player.lock"
  case "$kind" in
    folder) mkdir -m 777 "$lock" ;;
    unwritable) printf '' >"$lock"; chmod 644 "$lock"; [ -n "${runas[*]}" ] || chmod 444 "$lock" ;;
  esac
  run_lock_player "$dir" alone.log
  status=$?
  # The folder as the first player left it; the second must leave it so.
  local before after
  before="$(cd "$dir/User" && find . -printf '%p %y %s %T@ %m\n' | sort)"
  # The holder is the sleep itself (killing it frees the lock); its output goes
  # elsewhere, or it would keep the table's pipe open.
  (
    exec 9<"$lock"
    flock -x 9
    exec sleep "$limit"
  ) </dev/null >/dev/null 2>&1 &
  local holder=$!
  sleep 0.5
  run_lock_player "$dir" second.log
  local second=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  after="$(cd "$dir/User" && find . -printf '%p %y %s %T@ %m\n' | sort)"
  local s
  for s in "$status" "$second"; do
    if [ "$s" = 124 ] || [ "$s" = 137 ]; then outcome="hang"; break; fi
    if [ "$s" -gt 128 ]; then outcome="signal $((s - 128))"; break; fi
    if [ "$s" != 0 ]; then outcome="exit $s"; break; fi
  done
  if [ -n "$outcome" ]; then
    :
  elif grep -qE "is in use by another player|could not be locked" "$dir/alone.log"; then
    outcome="unlocked"
  elif [ "$before" != "$after" ]; then
    outcome="wrote"
  elif ! grep -q "is in use by another player" "$dir/second.log"; then
    outcome="silent"
  else
    outcome="told"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' "lock" "Player.lock" "$kind" "$outcome" \
    "$(diff <(echo "$before") <(echo "$after") | grep -c '^>') entries changed by the second player"
}

# run_lock_link_case: Player.lock a link to a path that does not exist; a
# player alone must refuse it with its line and make nothing there; prints
# its table row.
run_lock_link_case() {
  local dir="$out/cases/lock-dangling-link" lock outcome="" status
  lock_case_folder "$dir"
  lock="$dir/User/Player.lock"
  ln -s "$dir/Elsewhere.lock" "$lock"
  run_lock_player "$dir" alone.log
  status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    outcome="hang"
  elif [ "$status" -gt 128 ]; then
    outcome="signal $((status - 128))"
  elif [ "$status" != 0 ]; then
    outcome="exit $status"
  elif [ -e "$dir/Elsewhere.lock" ] || [ "$(readlink "$lock")" != "$dir/Elsewhere.lock" ]; then
    outcome="followed"
  elif ! grep -qF "could not be locked ($lock: it is a symbolic link, not a regular file)" "$dir/alone.log"; then
    outcome="unsaid"
  else
    outcome="refused"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' "lock" "Player.lock" "dangling-link" "$outcome" \
    "$(grep -cF "$lock" "$dir/alone.log") lines name it"
}

# run_copies_case FILE KIND: damaged copies of a user file, "wrapped" or
# "folder" (above); prints its table row.
run_copies_case() {
  local file="$1" kind="$2"
  local dir="$out/cases/copies-$file-$kind" user outcome="" runs=1 run status base
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -a "$out/clean-user" "$dir/User"
  user="$dir/User"
  base="$user/$file.damaged"
  # The copies there, oldest first.
  local -a kept=()
  if [ "$kind" = wrapped ]; then
    runs=7
    printf 'the last number' >"$base.999999999999999999"
    kept+=("$base.999999999999999999")
  else
    mkdir "$base"
    printf "a user's file" >"$base/notes.txt"
    for n in 2 3 4 5 6; do printf 'copy %s' "$n" >"$base.$n"; kept+=("$base.$n"); done
  fi
  chmod -R a+rwX "$user"
  chmod 777 "$dir"
  for run in $(seq 1 "$runs"); do
    printf 'damaged run %s {' "$run" >"$user/$file"
    chmod 666 "$user/$file"
    local before after made gone
    before="$(ls -d "$base"* 2>/dev/null | sort)"
    "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 330 --input "$out/input.txt" \
      --user-data "$user" "$data" >"$dir/run$run.log" 2>&1
    status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then outcome="hang"; break; fi
    if [ "$status" -gt 128 ]; then outcome="signal $((status - 128))"; break; fi
    if [ "$status" != 0 ]; then outcome="exit $status"; break; fi
    after="$(ls -d "$base"* 2>/dev/null | sort)"
    made="$(comm -13 <(echo "$before") <(echo "$after"))"
    gone="$(comm -23 <(echo "$before") <(echo "$after"))"
    if [ -z "$made" ] || [ "$(echo "$made" | wc -l)" != 1 ] || ! grep -qF "$made" "$dir/run$run.log" ||
      [ "$(cat "$made")" != "damaged run $run {" ]; then
      outcome="lost"; break
    fi
    if [ -n "$gone" ]; then
      if [ "$gone" = "$base" ] && [ "$kind" = folder ]; then outcome="deleted"; break; fi
      if [ "$gone" != "${kept[0]}" ]; then outcome="dropped"; break; fi
      kept=("${kept[@]:1}")
    fi
    kept+=("$made")
  done
  if [ -z "$outcome" ] && [ "$kind" = folder ] &&
    { [ ! -d "$base" ] || [ "$(cat "$base/notes.txt" 2>/dev/null)" != "a user's file" ]; }; then
    outcome="deleted"
  fi
  [ -n "$outcome" ] || outcome="kept"
  printf '%-20s %-26s %-26s %-10s %s\n' copies "$file" "$kind" "$outcome" \
    "$(ls -d "$base"* 2>/dev/null | wc -l) names of copies after $run runs"
}

# run_output_case NAME OPTION KIND: the player writes its screenshot or sound
# file (OPTION) onto a damaged output; prints its table row.
run_output_case() {
  local name="$1" option="$2" kind="$3"
  local dir="$out/cases/$name" ext=png target made=0
  [ "$option" = audio-wav ] && ext=wav
  rm -rf "$dir"
  mkdir -p "$dir/User"
  chmod 777 "$dir" "$dir/User"
  case "$kind" in
    dev-null) target="$dir/null"; mknod -m 666 "$target" c 1 3 2>/dev/null && made=1 ;;
    dev-full) target="$dir/full"; mknod -m 666 "$target" c 1 7 2>/dev/null && made=1 ;;
    fifo) target="$dir/fifo"; mkfifo -m 666 "$target" && made=1 ;;
    symlink)
      printf 'old' >"$dir/old.$ext"; chmod 666 "$dir/old.$ext"
      target="$dir/link.$ext"; ln -s "$dir/old.$ext" "$target" && made=1 ;;
    full-disk | full-disk-old)
      mkdir "$dir/disk"; target="$dir/disk/out.$ext"
      mount -t tmpfs -o size=16k,mode=1777 tmpfs "$dir/disk" 2>/dev/null && made=1
      if [ "$made" = 1 ] && [ "$kind" = full-disk-old ]; then printf 'old' >"$target"; chmod 666 "$target"; fi ;;
  esac
  if [ "$made" = 0 ]; then
    printf '%-20s %-26s %-26s %-10s %s\n' output "--$option" "$kind" skipped "(needs root)"
    return
  fi
  local before after status outcome=""
  before="$(stat -c %F "$target" 2>/dev/null)"
  "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 120 --user-data "$dir/User" \
    "--$option" "$target" "$data" >"$dir/run.log" 2>&1
  status=$?
  after="$(stat -c %F "$target" 2>/dev/null)"
  # What a full disk's run left there: only the old file, as it was.
  local left="" said=""
  if [ "$kind" = full-disk ] || [ "$kind" = full-disk-old ]; then
    left="$(ls -A "$dir/disk" | tr '\n' ' ')"
    if [ "$kind" = full-disk-old ]; then
      said="the file there before is left as it was"
      [ "$left" = "out.$ext " ] && printf 'old' | cmp -s - "$target" && left=""
    else
      said="no file is made"
    fi
    umount "$dir/disk"
  fi
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    outcome="hang"
  elif [ "$status" -gt 128 ]; then
    outcome="signal $((status - 128))"
  elif [ -n "$left" ]; then
    outcome="cut"
  elif [ -z "$said" ] && { [ "$before" != "$after" ] ||
    { [ "$kind" = symlink ] && ! printf 'old' | cmp -s - "$dir/old.$ext"; }; }; then
    outcome="replaced"
  elif [ "$status" = 2 ] && grep -qF "$target" "$dir/run.log"; then
    outcome="refused"
  elif [ "$status" = 3 ] && grep -F "$target" "$dir/run.log" | grep -qF "$said"; then
    outcome="failed"
  elif [ "$status" = 0 ]; then
    outcome="silent"
  else
    outcome="exit $status"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' output "--$option" "$kind" "$outcome" \
    "$(grep -cF "$target" "$dir/run.log") lines name it"
}
# --- Level loads that fail: the ways in, and the loading screen ----------
# The pause and goal rows start in level 1, which the level select chooses,
# with level 2 open; the pause row pauses it with the back key, the goal
# row tilts the ball to its goal; both then tap the next-level arrow. The
# tilt at 340 moves the background of whatever screen is shown.
sed -e '/^340 /i 200 back\n230 touch began 0 425 295\n232 touch ended 0 425 295' "$out/input.txt" >"$out/input-pause.txt"
sed -e '/^340 /i 170 tilt 0.8 0\n310 touch began 0 425 295\n312 touch ended 0 425 295' "$out/input.txt" \
  >"$out/input-goal.txt"

# level_way_setup WHERE USER_FOLDER: the input of the row's way (sets input)
# and the progress it needs.
level_way_setup() {
  case "$1" in
    pause | goal) input="$out/input-$1.txt" ;;
    *) return ;;
  esac
  python3 - "$2/Preferences.txt" <<'EOF'
import sys
path = sys.argv[1]
lines = [l for l in open(path).read().split("\n")
         if l and not l.startswith("end\t") and not l.startswith("i\thighestUnlocked\t")]
lines.append("i\thighestUnlocked\t1")
open(path, "w").write("\n".join(lines) + "\nend\t%d\n" % (len(lines) - 1))
EOF
}

# named_at_most FILE: how many lines may name the damaged file.
named_at_most() {
  case "$1" in
    level[0-9]* | sharedassets[0-9]*) echo 1 ;;
    *) echo 20 ;;
  esac
}

# lines_naming FILE LOG: the lines of the log that name the damaged file (a
# level's file or shared assets by its quoted name or path, as the case's
# folder bears its name too).
lines_naming() {
  case "$1" in
    level[0-9]* | sharedassets[0-9]*) grep -cE "[/']${1//./\\.}'" "$2" ;;
    *) grep -cF "$(basename "$1")" "$2" ;;
  esac
}

# The loading screen's text, found in a clean run's frame right after level 1
# is chosen: its dark pixels where the label stands, at the bottom right.
# Debian's python3 reads the frames (python3-pil).
image_python=/usr/bin/python3
rm -f "$out/loading-text.txt"
for frames in 152 153 154 155 156; do
  rm -rf "$out/loading"
  mkdir -p "$out/loading/User"
  chmod -R 777 "$out/loading"
  "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames "$frames" --input "$out/input.txt" \
    --screenshot "$out/loading/frame.png" --user-data "$out/loading/User" "$data" >/dev/null 2>&1
  "$image_python" - "$out/loading/frame.png" "$out/loading-text.txt" <<'EOF' && break
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
w, h = image.size
dark = [(x, y) for x in range(w - 160, w - 10) for y in range(h - 60, h - 20) if sum(image.getpixel((x, y))) < 120]
if len(dark) < 30:
    sys.exit(1)
open(sys.argv[2], "w").write("%d %d\n" % (w, h) + "".join("%d %d\n" % p for p in dark))
EOF
done
if [ -s "$out/loading-text.txt" ]; then
  echo "the loading screen's text: $(($(wc -l <"$out/loading-text.txt") - 1)) pixels"
else
  echo "the loading screen's text was not found ($image_python with PIL?): a run that ends on it is not told apart" >&2
fi

# shows_loading PNG: the frame shows the loading screen's text (nine in ten
# of its pixels dark in their places).
shows_loading() {
  [ -s "$out/loading-text.txt" ] && [ -f "$1" ] || return 1
  "$image_python" - "$1" "$out/loading-text.txt" <<'EOF'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
rows = open(sys.argv[2]).read().split("\n")
if tuple(map(int, rows[0].split())) != image.size:
    sys.exit(1)
text = [tuple(map(int, r.split())) for r in rows[1:] if r]
dark = sum(1 for p in text if sum(image.getpixel(p)) < 120)
sys.exit(0 if dark * 10 >= len(text) * 9 else 1)
EOF
}
export -f level_way_setup named_at_most lines_naming shows_loading
export image_python
# --- end of the level loads' block ---------------------------------------

# --- A plugin file of many members ---
# run_members_case NAME KIND: GameService.json holds 100,000 members (1.9 MB;
# KIND "members": each named once, "members-twice": the last names the first
# again); the start is timed (--startup-report) beside a run on the clean user
# files, one after the other; prints its table row, counted as
#   slow      the first frame came more than 3 s after the clean run's (the
#             file's check for repeated members must stay linear)
#   unsaid    "members-twice": no line says the member is given twice
#   ok        exit 0, the first frame in time, the file named as damaged
#   hang, signal, exit N as above.
run_members_case() {
  local name="$1" kind="$2"
  local dir="$out/cases/$name" runs="" status=() s
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -a "$out/clean-user" "$dir/Clean"
  cp -a "$out/clean-user" "$dir/User"
  python3 - "$dir/User/GameService.json" "$kind" <<'EOF2'
import sys
count = 100000
members = ['"member%06d": %d' % (i, i % 10) for i in range(count)]
if sys.argv[2] == "members-twice":
    members.append('"member000000": 7')
open(sys.argv[1], "w").write("{" + ",\n".join(members) + "}\n")
EOF2
  chmod -R a+rwX "$dir/Clean" "$dir/User"
  chmod 777 "$dir"
  for user in Clean User; do
    "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames 60 --startup-report \
      --user-data "$dir/$user" "$data" >"$dir/$user.log" 2>&1
    status+=("$?")
  done
  local outcome=""
  for s in "${status[@]}"; do
    if [ "$s" = 124 ] || [ "$s" = 137 ]; then outcome="hang"; break; fi
    if [ "$s" -gt 128 ]; then outcome="signal $((s - 128))"; break; fi
    if [ "$s" != 0 ]; then outcome="exit $s"; break; fi
  done
  local clean damaged
  clean="$(sed -n 's/^Startup: first frame presented after \([0-9.]*\) ms$/\1/p' "$dir/Clean.log")"
  damaged="$(sed -n 's/^Startup: first frame presented after \([0-9.]*\) ms$/\1/p' "$dir/User.log")"
  if [ -z "$outcome" ]; then
    if [ -z "$clean" ] || [ -z "$damaged" ] || awk -v c="$clean" -v d="$damaged" 'BEGIN { exit !(d > c + 3000) }'; then
      outcome="slow"
    elif [ "$kind" = members-twice ] && ! grep -qF 'the member "member000000" is given more than once' "$dir/User.log"; then
      outcome="unsaid"
    elif ! grep -qF "$dir/User/GameService.json is damaged" "$dir/User.log"; then
      outcome="unsaid"
    else
      outcome="ok"
    fi
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' user GameService.json "$kind" "$outcome" \
    "first frame after ${damaged:-?} ms (clean ${clean:-?} ms)"
}
export -f run_members_case
# --- end of the plugin file of many members ---
# --- Plugin files of 100,000 members in other shapes ---
# run_shape_case FILE SHAPE: the plugin file (GameService.json or
# DialogPlugin.json) holds 100,000 members "nested" (objects in one object:
# GameService.json's achievements, 3.5 MB; DialogPlugin.json's empty objects
# under short names, within its 1 MiB) or in an "array" (objects in one
# array), more than the stand-in keeps, so a line must say it is damaged. It
# runs to frame 330 and to frame 420 as the rows above, the second beside a
# run on the clean user files, and the CPU time of both is measured; counted as
#   frozen    as above, or the run took more than 1 s of CPU over the clean
#             run's (the game stood still while the file was read: its read
#             must stay linear in its size for any shape)
#   unsaid    no line says the file is damaged
#   ok, hang, signal, exit N as above.
run_shape_case() {
  local file="$1" shape="$2"
  local dir="$out/cases/shape-${file%.json}-$shape" status=() s
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -a "$out/clean-user" "$dir/Clean"
  cp -a "$out/clean-user" "$dir/User"
  python3 - "$dir/User/$file" "$shape" <<'EOF_SHAPE'
import sys
path, shape = sys.argv[1], sys.argv[2]
count = 100000
def short(i):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    name = ""
    while True:
        name = digits[i % 36] + name
        i //= 36
        if i == 0:
            return name
if path.endswith("GameService.json"):
    if shape == "nested":
        text = '{"achievements": {' + ",\n".join('"a%06d": {"percentComplete": 1}' % i for i in range(count)) + "}}"
    else:
        text = '{"scores": {"board": [' + ",\n".join('{"value": %d, "date": %d}' % (i % 1000, i) for i in range(count)) + "]}}"
else:
    if shape == "nested":
        text = "{" + ",".join('"%s":{}' % short(i) for i in range(count)) + "}"
    else:
        text = '{"a":[' + ",".join("{}" for i in range(count)) + "]}"
    assert len(text) < 1 << 20
open(path, "w").write(text + "\n")
EOF_SHAPE
  chmod -R a+rwX "$dir/Clean" "$dir/User"
  chmod 777 "$dir"
  # Each run starts from the file as made (the first run sets it aside).
  local run TIMEFORMAT='%U %S'
  for run in User330 User420 Clean420; do
    rm -rf "$dir/$run.data"
    cp -a "$dir/${run%[0-9][0-9][0-9]}" "$dir/$run.data"
    { time "${runas[@]}" timeout -k 5 "$limit" "$player" --headless --fixed-step --frames "${run: -3}" \
      --input "$out/input.txt" --screenshot "$dir/$run.png" --user-data "$dir/$run.data" \
      "$data" >"$dir/$run.log" 2>&1; } 2>"$dir/$run.cpu"
    status+=("$?")
  done
  local outcome="" cpu clean
  for s in "${status[@]}"; do
    if [ "$s" = 124 ] || [ "$s" = 137 ]; then outcome="hang"; break; fi
    if [ "$s" -gt 128 ]; then outcome="signal $((s - 128))"; break; fi
    if [ "$s" != 0 ]; then outcome="exit $s"; break; fi
  done
  # The last line is the time's (bash's own line about a killed run comes before).
  cpu="$(tail -n 1 "$dir/User420.cpu" | awk '{ print $1 + $2 }')"
  clean="$(tail -n 1 "$dir/Clean420.cpu" | awk '{ print $1 + $2 }')"
  if [ -n "$outcome" ]; then
    :
  elif [ ! -f "$dir/User330.png" ] || [ ! -f "$dir/User420.png" ] || cmp -s "$dir/User330.png" "$dir/User420.png" ||
    shows_loading "$dir/User420.png" || awk -v c="$clean" -v d="$cpu" 'BEGIN { exit !(d > c + 1) }'; then
    outcome="frozen"
  elif ! grep -qF "$dir/User420.data/$file is damaged" "$dir/User420.log"; then
    outcome="unsaid"
  else
    outcome="ok"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' user "$file" "$shape-100000" "$outcome" \
    "${cpu:-?} s of CPU to frame 420 (clean ${clean:-?} s)"
}
export -f run_shape_case
# --- end of the plugin files in other shapes ---
# --- The data record and Managed: the record itself damaged (a FIFO, a
# folder, a link to /dev/zero, one byte flipped, empty, cut in half: each a
# start failure naming it), mainData an 8 GiB sparse file (refused by its size
# without being read), the game service's configuration with one byte flipped
# and the script symbols flipped or swapped (left out with a line, the game
# runs), and a FIFO under each name the scripting runtime looks for in
# Managed by itself (the class library, its configuration and symbols, the
# plugin library's names, the assemblies' configurations, the runtime folder
# it probes), each a start failure naming it. Links in Managed: six to "."
# and loops through each other, one to the data folder above and one to "/"
# (each left out with one warning; the game runs); each start ends in well
# under a second. The kinds below wrap damage().
eval "$(declare -f damage | sed '1s/^damage /damage_before_record_kinds /')"
damage() {
  local file="$1" kind="$2" tmp="$1.damage"
  case "$kind" in
    zero-link) rm -rf "$file"; ln -s /dev/zero "$file" ;;
    sparse-8g) rm -rf "$file"; truncate -s 8G "$file"; chmod 666 "$file" ;;
    link-loops) for i in 1 2 3 4 5 6; do ln -s . "$file/l$i"; done ;;
    nested-loops) mkdir -p "$file/a/b"; chmod -R 755 "$file/a"; ln -s ../.. "$file/a/b/top"; ln -s .. "$file/a/up"; ln -s a "$file/alias" ;;
    parent-link) ln -s .. "$file/up" ;;
    root-link) ln -s / "$file/root" ;;
    probe-fifo) mkdir -p "$(dirname "$file")"; chmod 755 "$(dirname "$file")"; rm -rf "$file"; mkfifo -m 666 "$file" ;;
    flip-byte)
      python3 - "$file" "$tmp" <<'EOF_FLIP'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x01
open(sys.argv[2], "wb").write(data)
EOF_FLIP
      rm -f "$file"; mv "$tmp" "$file"; chmod 666 "$file" ;;
    *) damage_before_record_kinds "$@" ;;
  esac
}
record_case_lines() {
  local kind name
  for kind in fifo folder zero-link flip-byte cut-0 cut-half; do echo "data DataFiles.txt $kind"; done
  echo "data mainData sparse-8g"
  echo "data GameServiceConfiguration.json flip-byte"
  for name in Assembly-CSharp QueltEngine; do
    echo "data Managed/$name.dll.mdb flip-1"
    echo "data Managed/$name.dll.mdb flip-byte"
  done
  echo "data Managed/Assembly-CSharp.dll.mdb swap-QueltEngine.dll.mdb"
  echo "data Managed/QueltEngine.dll.mdb swap-Assembly-CSharp.dll.mdb"
  for name in mscorlib.dll mscorlib.dll.config mscorlib.dll.mdb QueltPlugins QueltPlugins.so libQueltPlugins.so \
    QueltEngine.dll.config Assembly-CSharp.dll.config System.dll mono/4.5/mscorlib.dll mono/2.0/mscorlib.dll \
    mono/config; do
    echo "data Managed/$name probe-fifo"
  done
}
export -f damage_before_record_kinds
# --- end of the data record and Managed rows.
# --- Stops during the start: SIGTERM or SIGINT sent a while after the player
# starts (on the data as built; with a script assembly or mainData of 64 GiB
# whose record says as much, a sparse file whose whole read takes minutes; with
# six links to "." in Managed). Counted as
#   stopped   it ended by the signal within 2 s (its line says it stopped in
#             the start)
#   quit      it ended within 2 s through the quit sequence (exit 0)
#   slow      it ended, but more than 2 s after the signal
#   hang, signal N (another signal), exit N as above.
# stop_setup SETUP DATA: makes the copy's change (the copy shares the build's
# files through hard links: a changed file is a new file).
stop_setup() {
  local setup="$1" data="$2" name=""
  case "$setup" in
    huge-assembly) name=Managed/QueltEngine.dll ;;
    huge-mainData) name=mainData ;;
    link-loops) damage "$data/Managed" link-loops ;;
  esac
  [ -n "$name" ] || return 0
  python3 - "$data" "$name" $((64 << 30)) <<'EOF_HUGE'
import os, sys, zlib
folder, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
record = os.path.join(folder, "DataFiles.txt")
lines = []
for line in open(record).read().split("\n", 1)[1].splitlines():
    crc, old, entry = line.split(" ", 2)
    lines.append(" ".join([crc, str(size) if entry == name else old, entry]))
body = "\n".join(lines) + "\n"
os.remove(record)
open(record, "w").write("# %08x %d\n" % (zlib.crc32(body.encode()), len(body)) + body)
os.remove(os.path.join(folder, name))
open(os.path.join(folder, name), "wb").truncate(size)
EOF_HUGE
  chmod 644 "$data/DataFiles.txt" "$data/$name"
}
# run_stop_case SETUP SIGNAL DELAY: prints its table row.
run_stop_case() {
  local setup="$1" sig="$2" delay="$3"
  local dir="$out/cases/stop-$setup-$sig-$delay" outcome="" status
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -al "$data" "$dir/Data"
  cp -a "$out/clean-user" "$dir/User"
  chmod -R a+rwX "$dir/User"
  stop_setup "$setup" "$dir/Data"
  chmod 777 "$dir"
  chmod 755 "$dir/Data" "$dir/Data/Managed"
  # A background job of a script starts with SIGINT ignored; a terminal's
  # player has it as its own.
  "${runas[@]}" env --default-signal=INT "$player" --headless --frames 100000 --user-data "$dir/User" "$dir/Data" \
    >"$dir/run.log" 2>&1 &
  local pid=$!
  sleep "$delay"
  local sent ended
  sent="$(date +%s%N)"
  kill -"$sig" "$pid" 2>/dev/null
  # Until it has ended (a zombie: ended, not yet waited for), or the limit.
  local state
  while state="$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" && [ -n "$state" ] && [ "$state" != Z ]; do
    if [ $(($(date +%s%N) - sent)) -gt $((limit * 1000000000)) ]; then kill -9 "$pid" 2>/dev/null; fi
    sleep 0.02
  done
  ended="$(date +%s%N)"
  wait "$pid"
  status=$?
  local ms=$(((ended - sent) / 1000000)) number
  number="$(kill -l "$sig")"
  if [ "$status" = 137 ]; then
    outcome="hang"
  elif [ "$ms" -gt 2000 ]; then
    outcome="slow"
  elif [ "$status" = $((128 + number)) ]; then
    outcome="stopped"
  elif [ "$status" = 0 ] && grep -q "^-> applicationWillTerminate()" "$dir/run.log"; then
    outcome="quit"
  elif [ "$status" -gt 128 ]; then
    outcome="signal $((status - 128))"
  else
    outcome="exit $status"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' stop "$setup" "SIG$sig-at-${delay}s" "$outcome" "ended $ms ms after the signal"
}
export -f stop_setup run_stop_case
# --- end of the stops during the start.
# --- Signals in the first 100 ms ---
# run_signal_case SIGNAL DELAY TRIAL: a headless run of 300 frames is sent
# SIGNAL DELAY milliseconds after it was started (a crash signal: SEGV, BUS,
# ILL, FPE, ABRT, as kill sends it; or TERM, INT); prints its table row,
# counted as
#   reported  a crash signal: it died of the signal after its crash report
#             (the report's first and last lines, naming the signal)
#   early     a crash signal: it died of it without a report, sent before
#             the process had a handler for it or had printed a line: while
#             the dynamic loader maps and links the player's libraries, before
#             its first instruction, where no handler can be (tens of
#             milliseconds on a busy machine)
#   silent    a crash signal: it ended without the whole report otherwise
#   ended     TERM or INT: it ended within 2 s of the signal
#   late      TERM or INT: it ended later
#   hang      it had not ended DAMAGE_SIGNAL_TIMEOUT seconds (default 40) after
#             the signal (then killed)
run_signal_case() {
  local signal="$1" delay="$2" trial="$3"
  local dir="$out/cases/signal-$signal-$delay-$trial" limit_after="${DAMAGE_SIGNAL_TIMEOUT:-40}"
  rm -rf "$dir"
  mkdir -p "$dir/User"
  chmod -R 777 "$dir"
  # No core files: each crash signal would leave one.
  (
    ulimit -c 0
    exec "${runas[@]}" "$player" --headless --fixed-step --frames 300 --user-data "$dir/User" "$data"
  ) >"$dir/run.log" 2>&1 &
  local pid=$!
  sleep "$(awk -v d="$delay" 'BEGIN { print d / 1000 }')"
  local number caught=no
  number="$(kill -l "$signal")"
  local mask
  mask="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)"
  if [ -n "$mask" ] && (((16#$mask >> (number - 1)) & 1)); then caught=yes; fi
  local printed=no
  [ -s "$dir/run.log" ] && printed=yes
  local sent
  sent="$(date +%s%N)"
  kill -s "$signal" "$pid" 2>/dev/null
  (
    sleep "$limit_after"
    kill -s KILL "$pid" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  local watchdog=$!
  wait "$pid" 2>/dev/null
  local status=$?
  local took=$((($(date +%s%N) - sent) / 1000000))
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  local outcome
  if [ "$status" = 137 ] && [ "$took" -ge $((limit_after * 1000)) ]; then
    outcome="hang"
  elif [ "$signal" = TERM ] || [ "$signal" = INT ]; then
    if [ "$took" -le 2000 ]; then outcome="ended"; else outcome="late"; fi
  elif [ "$status" = $((128 + number)) ] && grep -qF "=== Native crash: SIG$signal" "$dir/run.log" &&
    grep -qF "=== End of the native crash report ===" "$dir/run.log"; then
    outcome="reported"
  elif [ "$caught" = no ] && [ "$printed" = no ] && [ "$status" = $((128 + number)) ]; then
    outcome="early"
  else
    outcome="silent"
  fi
  printf '%-20s %-26s %-26s %-10s %s\n' signal "SIG$signal" "after-${delay}ms-$trial" "$outcome" \
    "exit $status after $took ms (when sent: a handler $caught, a line printed $printed)"
}
signal_case_lines() {
  local signal delay trial
  for signal in SEGV BUS ILL FPE ABRT TERM INT; do
    for delay in 0 5 10 15 20 30 40 50 60 70 80 90 100 300 1000; do
      for trial in $(seq 1 "${DAMAGE_SIGNAL_TRIALS:-1}"); do echo "signal $signal $delay $trial"; done
    done
  done
}
export -f run_signal_case
# --- end of the signals in the first 100 ms.
export -f damage run_case run_pair run_output_case lock_case_folder run_lock_player run_lock_case run_lock_link_case run_copies_case
export out data player limit
export RUNAS="${runas[*]}"

kinds="missing cut-0 cut-1 cut-17 cut-half cut-short flip-1 flip-2 flip-3 flip-4 flip-5 unreadable folder"
{
  for file in mainData level0 level1 sharedassets2.assets resources.assets Managed/Assembly-CSharp.dll \
    Managed/QueltEngine.dll; do
    for kind in $kinds; do echo "data $file $kind"; done
  done
  for kind in $kinds fifo; do echo "data 'quelt default resources' $kind"; done
  echo "data level1 swap-level2"
  echo "data sharedassets2.assets swap-sharedassets3.assets"
  echo "data resources.assets swap-sharedassets2.assets"
  echo "data mainData swap-level0"
  echo "data DataFiles.txt missing"
  for way in pause goal; do
    for file in level2 sharedassets3.assets; do
      for kind in $kinds; do echo "$way $file $kind"; done
    done
    echo "$way level2 swap-level3"
    echo "$way sharedassets3.assets swap-sharedassets4.assets"
  done
  record_case_lines
  for kind in link-loops nested-loops parent-link root-link; do echo "data Managed $kind"; done
  for setup in as-built huge-assembly huge-mainData link-loops; do
    for sig in TERM INT; do
      for delay in 0.05 0.2 0.5 1 3; do echo "stop $setup $sig $delay"; done
    done
  done
  for file in "$data"/Managed/*; do
    [ -f "$file" ] && echo "data Managed/$(basename "$file") fifo"
  done
  for file in GameService.json DialogPlugin.json Preferences.txt; do
    for kind in $kinds again; do echo "user $file $kind"; done
  done
  echo "user GameService.json duplicate"
  for trial in $(seq 1 "${DAMAGE_PAIRS:-12}"); do echo "pair two-players-at-once $trial"; done
  for kind in members members-twice; do echo "members GameService.json $kind"; done
  for file in GameService.json DialogPlugin.json; do
    for shape in nested array; do echo "shape $file $shape"; done
  done
  for kind in folder unwritable; do echo "lock Player.lock $kind"; done
  echo "lock Player.lock dangling-link"
  for file in GameService.json Preferences.txt; do
    for kind in wrapped folder; do echo "copies $file $kind"; done
  done
  signal_case_lines
  for option in screenshot audio-wav; do
    for kind in dev-null dev-full fifo symlink full-disk full-disk-old; do echo "output $option $kind"; done
  done
} | { if [ -n "$only" ]; then grep -F -- "$only"; else cat; fi; } >"$out/cases.txt"

echo "$(wc -l <"$out/cases.txt") cases, $jobs at a time, in $out"
printf '%-20s %-26s %-26s %-10s %s\n' "where" "file" "damage" "outcome" "lines naming the file"
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c 'runas=($RUNAS); if [ "$1" = pair ]; then run_pair "$3";
  elif [ "$1" = output ]; then run_output_case "$1-$2-$3" "$2" "$3";
  elif [ "$1" = members ]; then run_members_case "$1-$3" "$3";
  elif [ "$1" = shape ]; then run_shape_case "$2" "$3";
  elif [ "$1" = lock ] && [ "$3" = dangling-link ]; then run_lock_link_case;
  elif [ "$1" = lock ]; then run_lock_case "$3";
  elif [ "$1" = copies ]; then run_copies_case "$2" "$3";
  elif [ "$1" = stop ]; then run_stop_case "$2" "$3" "$4";
  elif [ "$1" = signal ]; then run_signal_case "$2" "$3" "$4"; else
  run_case "$1-$(echo "$2" | tr "/ " __)-$3" "$1" "$2" "$3"; fi' _ \
  <"$out/cases.txt" | tee "$out/table.txt"

echo
echo "counts per kind of file:"
awk '{ kind = $1 " " $2; o = $4; if (o == "signal" || o == "exit") o = o " " $5;
       n[kind " " o]++ } END { for (k in n) print "  " k ": " n[k] }' "$out/table.txt" | sort
echo "totals:"
awk '{ o = $4; if (o == "signal" || o == "exit") o = o " " $5; n[o]++ } END { for (k in n) print "  " k ": " n[k] }' \
  "$out/table.txt" | sort
