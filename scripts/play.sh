#!/usr/bin/env bash
# Builds the game, prepares a demo game directory demo/ and starts a local game in this
# terminal (the sysop plays at the console). Arguments go to the program after LOCAL.
# The configuration there is written once; edit it with: (cd demo && ../build/kestovan SETUP)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
demo=$root/demo
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "play.sh: run me in a terminal (80 x 25 or larger)" >&2
  exit 1
fi

# Playing needs a compiler and CMake only. A new build directory is configured without the
# tests; one that scripts/test.sh made keeps them, and only the game is built here.
"$root/scripts/install-deps.sh" play
testing=()
[ -f "$build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S "$root" -B "$build" "${testing[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target kestovan kv40to41 kestovan_slb

mkdir -p "$demo"
for f in KESTOVAN.SLB KESTOVAN.HPS KESTOVAN.ANS KESTOVAN.ASC; do
  if [ -f "$build/$f" ]; then
    cp "$build/$f" "$demo/$f"
  elif [ -f "$root/data/$f" ]; then
    cp "$root/data/$f" "$demo/$f"
  else
    echo "play.sh: $f is missing from the build" >&2
  fi
done

if [ ! -f "$demo/KESTOVAN.CFG" ]; then
  # Fourteen lines, CR LF. LOCAL needs no drop file and opens no line.
  printf '%s\r\n' \
    1 N "Kestovan Demo BBS" "Demo Sysop" DOOR.SYS "$demo/" LOG \
    "$demo/KVPOKER.ASC" "$demo/KVPOKER.ANS" Demo "A local game of Kestovan Poker" \
    10 3 31 >"$demo/KESTOVAN.CFG"
fi

cd "$demo"
exec "$build/kestovan" LOCAL "$@"
