#!/usr/bin/env bash
# Fails when an include runs up between folders or round in a loop inside one.
#
# The folders stand in the order of kv_folders in the top-level CMakeLists.txt (the order
# they are built and linked in): a file of a folder, its tests and testing/ helpers too, may
# include only its own folder and the folders before it. Inside a folder no units include
# each other in a loop: a unit is a name's .h and .cc together (tests, fuzz targets and
# program entries are leaves and left out), and it depends on another unit of its folder when
# its header or source includes the other's header.
#   scripts/check-includes.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
# kv_folders as CMake reads it: set() and list(APPEND) in any case and spacing, over any
# number of lines, comments left out.
lists=$(sed 's/#.*//' "$root/CMakeLists.txt" | tr '\n' ' ' |
  grep -o -i -E '(set|list)[[:space:]]*\([[:space:]]*(append[[:space:]]+)?kv_folders[[:space:]][^)]*\)' |
  sed -E 's/^[^(]*\([[:space:]]*([Aa][Pp][Pp][Ee][Nn][Dd][[:space:]]+)?kv_folders//; s/\)$//' || true)
read -r -a folders <<<"$(echo $lists)"
if [ ${#folders[@]} -eq 0 ]; then
  echo "check-includes: no kv_folders in $root/CMakeLists.txt" >&2
  exit 2
fi
declare -A rank
for i in "${!folders[@]}"; do rank[${folders[$i]}]=$i; done

status=0

# Arrows up: every quoted include that names a folder of the list.
for folder in "${folders[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' f; do
    while IFS=: read -r line target; do
      [ -n "${rank[$target]+set}" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
        echo "include runs up from $folder/ to $target/: ${f#"$root"/}:$line"
        status=1
      fi
    done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$f" |
             sed -E 's|^([0-9]+):.*"([^"/]+)/$|\1:\2|')
  done < <(find "$root/$folder" \( -name '*.h' -o -name '*.cc' -o -name '*.h.in' \) -print0)
done

# Loops inside a folder.
for folder in "${folders[@]}"; do
  dir=$root/$folder/
  [ -d "$dir" ] || continue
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
[ $status -eq 0 ] && echo "no include runs up between the folders (${folders[*]}) or round in a loop"
exit $status
