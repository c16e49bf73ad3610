#!/usr/bin/env bash
# Fails when the units of a folder include each other in a loop. A unit is a name's .h and
# .cc together (tests, fuzz targets and program entries are leaves and left out); a unit
# depends on another of its folder when its header or source includes the other's header.
#   scripts/check-includes.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
status=0
for dir in "$root"/*/; do
  folder=$(basename "$dir")
  case $folder in build* | demo | .*) continue ;; esac
  pairs=$(
    for f in "$dir"*.h "$dir"*.cc; do
      [ -e "$f" ] || continue
      name=$(basename "$f")
      case $name in *_test.cc | *_fuzz.cc | *_main.cc) continue ;; esac
      unit=${name%.*}
      echo "$unit $unit"
      sed -n "s|^#include \"$folder/\([^\"/]*\)\.h\".*|\1|p" "$f" | while read -r dep; do
        [ "$dep" = "$unit" ] || echo "$unit $dep"
      done
    done
  )
  [ -n "$pairs" ] || continue
  if ! loop=$(printf '%s\n' "$pairs" | tsort 2>&1 >/dev/null) || [ -n "$loop" ]; then
    echo "include loop in $folder/:"
    printf '%s\n' "$loop" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | sed 's/^/  /'
    status=1
  fi
done
[ $status -eq 0 ] && echo "no include loop in any folder"
exit $status
