#!/usr/bin/env bash
# Shows that scripts/check-includes.sh holds: it passes on this tree, and it fails on a copy
# with an include planted that runs up between folders, and on one with a planted loop.
#   scripts/check-includes-test.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
check=$root/scripts/check-includes.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kv_includes_XXXXXX")
trap 'rm -rf "$work"' EXIT

# A copy of the tree's sources and the top-level CMakeLists.txt (where kv_folders stands).
copy() {
  local to=$1
  mkdir -p "$to"
  cp "$root/CMakeLists.txt" "$to/"
  (cd "$root" && find . -path ./build -prune -o -path './build-*' -prune -o \
     \( -name '*.h' -o -name '*.cc' \) -print0 | tar --null -T - -cf -) | tar -C "$to" -xf -
}

failures=0
expect() {  # expect pass|fail NAME TREE [TEXT the output must hold]
  local want=$1 name=$2 tree=$3 text=${4:-} out rc=0
  out=$("$check" "$tree" 2>&1) || rc=$?
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check refused it:"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [ "$want" = fail ] && [ $rc -eq 0 ]; then
    echo "FAIL $name: the check let it pass"; failures=$((failures + 1)); return
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: the output does not say \"$text\":"; echo "$out"; failures=$((failures + 1)); return
  fi
  echo "ok   $name: $(head -1 <<<"$out")"
}

expect pass "the tree as it is" "$root"

copy "$work/up"
sed -i '0,/^#include "platform\//s||#include "game/program.h"\n&|' "$work/up/platform/clock.cc"
expect fail "platform/ including game/" "$work/up" "include runs up from platform/ to game/: platform/clock.cc:"

copy "$work/test-up"
echo '#include "tests/testing/door_process.h"' >>"$work/test-up/door/output_test.cc"
expect fail "a test of door/ including the end-to-end harness" "$work/test-up" "include runs up from door/ to tests/"

copy "$work/loop"
printf '#pragma once\n#include "door/loop_b.h"\n' >"$work/loop/door/loop_a.h"
printf '#pragma once\n#include "door/loop_a.h"\n' >"$work/loop/door/loop_b.h"
expect fail "door/loop_a.h and door/loop_b.h including each other" "$work/loop" "include loop in door/:"

copy "$work/down"
echo '#include "platform/clock.h"' >>"$work/down/game/program.cc"
expect pass "game/ including platform/ (down is allowed)" "$work/down"

[ $failures -eq 0 ] && echo "check-includes.sh refuses what it must and passes the tree"
exit $((failures > 0))
