#!/usr/bin/env bash
# Shows that scripts/check-includes.sh holds: it passes on this tree, and it fails on a copy
# with an include planted that runs up between folders, and on one with a planted loop.
#   scripts/check-includes-test.sh [source root]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
check=$root/scripts/check-includes.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kv_includes_XXXXXX")
trap 'rm -rf "$work"' EXIT

# A tiny tree with the folders of the real one: the top-level CMakeLists.txt (where
# kv_folders stands) and a unit in each of three folders, each including the one below.
tiny() {
  local to=$1
  mkdir -p "$to/platform" "$to/door" "$to/game"
  cp "$root/CMakeLists.txt" "$to/"
  printf '#pragma once\n' >"$to/platform/clock.h"
  printf '#include "platform/clock.h"\n' >"$to/platform/clock.cc"
  printf '#pragma once\n#include "platform/clock.h"\n' >"$to/door/output.h"
  printf '#include "door/output.h"\n' >"$to/door/output.cc"
  printf '#include "door/output.h"\n' >"$to/door/output_test.cc"
  printf '#pragma once\n#include "door/output.h"\n' >"$to/game/program.h"
  printf '#include "game/program.h"\n' >"$to/game/program.cc"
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

tiny "$work/tiny"
expect pass "a tiny tree of the same folders" "$work/tiny"

tiny "$work/up"
sed -i '0,/^#include "platform\//s||#include "game/program.h"\n&|' "$work/up/platform/clock.cc"
expect fail "platform/ including game/" "$work/up" "include runs up from platform/ to game/: platform/clock.cc:"

tiny "$work/test-up"
echo '#include "tests/testing/door_process.h"' >>"$work/test-up/door/output_test.cc"
expect fail "a test of door/ including the end-to-end harness" "$work/test-up" "include runs up from door/ to tests/"

tiny "$work/loop"
printf '#pragma once\n#include "door/loop_b.h"\n' >"$work/loop/door/loop_a.h"
printf '#pragma once\n#include "door/loop_a.h"\n' >"$work/loop/door/loop_b.h"
expect fail "door/loop_a.h and door/loop_b.h including each other" "$work/loop" "include loop in door/:"

tiny "$work/down"
echo '#include "platform/clock.h"' >>"$work/down/game/program.cc"
expect pass "game/ including platform/ (down is allowed)" "$work/down"

# kv_folders written over several lines, with a comment and in upper case, reads the same.
tiny "$work/reformatted"
sed -i -E 's/^( *)set\(kv_folders (platform door) /\1SET( kv_folders # the order of the folders\n  \2\n  /' \
  "$work/reformatted/CMakeLists.txt"
grep -q '^ *SET( kv_folders #' "$work/reformatted/CMakeLists.txt" || { echo "FAIL: kv_folders was not reformatted"; failures=$((failures + 1)); }
sed -i '0,/^#include "platform\//s||#include "game/program.h"\n&|' "$work/reformatted/platform/clock.cc"
expect fail "platform/ including game/ under a reformatted kv_folders" "$work/reformatted" \
  "include runs up from platform/ to game/: platform/clock.cc:"

[ $failures -eq 0 ] && echo "check-includes.sh refuses what it must and passes the tree"
exit $((failures > 0))
