#!/usr/bin/env bash
# tools/setup.sh installs exactly the packages that DEVELOPERS.md's
# Dependencies names, so a fresh machine gets everything the build needs.
set -euo pipefail
root="$1"
documented="$(awk '/^## /{inside = ($0 == "## Dependencies"); next} inside' "$root/DEVELOPERS.md" |
  sed -n 's/^- `\([^`]*\)`.*/\1/p' | sort)"
installed="$("$root/tools/setup.sh" --list | sort)"
if [ -z "$documented" ]; then
  echo "DEVELOPERS.md has no Dependencies list"
  exit 1
fi
status=0
missing="$(comm -23 <(echo "$documented") <(echo "$installed"))"
undocumented="$(comm -13 <(echo "$documented") <(echo "$installed"))"
if [ -n "$missing" ]; then
  echo "named in DEVELOPERS.md but not installed by tools/setup.sh:" $missing
  status=1
fi
if [ -n "$undocumented" ]; then
  echo "installed by tools/setup.sh but missing from DEVELOPERS.md's Dependencies:" $undocumented
  status=1
fi
exit $status
