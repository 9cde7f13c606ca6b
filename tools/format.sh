#!/usr/bin/env bash
# Formats the project's C and C++ sources with the root .clang-format.
#
#   tools/format.sh                 format every source file
#   tools/format.sh --changed [REF] format the files changed since REF (default
#                                   main: its merge base), staged, unstaged or new
#   tools/format.sh FILE...         format these files
#   tools/format.sh --check [...]   change nothing; list the files that differ
#                                   from the format and exit 1 if there are any
#
# The sources are the tracked and new *.c, *.cpp, *.h and *.mm files outside
# the build folders. Every tree uses the same clang-format major version
# (DEVELOPERS.md names it): another version may format some lines otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

check=0
mode=all
ref=main
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --changed)
      mode=changed
      if [ $# -gt 1 ] && [ "${2#-}" = "$2" ] && git rev-parse -q --verify "$2^{commit}" >/dev/null; then
        ref="$2"; shift
      fi ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "format.sh: unknown option $1" >&2; exit 2 ;;
    *) mode=files; files+=("$1") ;;
  esac
  shift
done

formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null; then
  echo "format.sh: $formatter not found (tools/setup.sh installs it)" >&2
  exit 2
fi

patterns=('*.c' '*.cpp' '*.h' '*.mm')
case "$mode" in
  all)
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]}") ;;
  changed)
    base="$(git merge-base HEAD "$ref")"
    mapfile -t files < <( { git diff --name-only --diff-filter=d "$base" -- "${patterns[@]}";
                            git ls-files --others --exclude-standard -- "${patterns[@]}"; } | sort -u) ;;
esac
# Deleted files of a change and build output never reach clang-format.
existing=()
for f in "${files[@]}"; do
  case "$f" in build*/*) continue ;; esac
  [ -f "$f" ] && existing+=("$f")
done
[ ${#existing[@]} -gt 0 ] || exit 0

if [ "$check" = 0 ]; then
  printf '%s\0' "${existing[@]}" | xargs -0 -n 50 -P "${QUELT_JOBS:-4}" "$formatter" -i --style=file
  exit 0
fi

# --dry-run prints a warning for each line it would change, starting with
# the file's name; each batch keeps its own output apart.
mapfile -t unformatted < <(printf '%s\0' "${existing[@]}" |
  xargs -0 -n 40 -P "${QUELT_JOBS:-4}" sh -c '"$0" --dry-run --style=file "$@" 2>&1 |
    sed -n "s/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p" | sort -u' "$formatter" |
  sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files differ from .clang-format (tools/format.sh formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
