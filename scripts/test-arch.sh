#!/usr/bin/env bash
# Builds the game and its tests for another architecture with Debian's cross compilers and
# runs them here under qemu-user: the unit tests and the end-to-end tests that need no tool
# of the build machine's (binkd, socat, telnetd, strace, Chromium and the like run natively
# and would test this machine, not the target). The target's programs that the tests start
# run through binfmt, with the target's libraries from the folder scripts/target-root.sh makes.
#   scripts/test-arch.sh arm64|armhf|s390x
# Needs scripts/install-deps.sh cross, and root for binfmt (or binfmt set up already).
# s390x, big-endian, adds the byte-order check: one play (visits, the month's rollover, league
# runs) with this build and with the build machine's (KV_BUILD_DIR, default build/, as
# scripts/test.sh makes it) on the same keys must leave the same score file, champion file
# and league packets byte for byte, and each build reads the other's.
# KV_ARCH_BUILD_DIR picks the build directory (default: build-ARCH); KV_ARCH_JOBS the jobs
# (default: every core); KV_TEST_JOBS the tests at once (default: three per job, since a test
# mostly waits for the program); KV_ARCH_ALL_TESTS=1 runs the long waits too (see below).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: test-arch.sh arm64|armhf|s390x" >&2; exit 2; }
(($# == 1)) || usage
arch=$1
case "$arch" in
  arm64) qemu=aarch64 ;;
  armhf) qemu=arm ;;
  s390x) qemu=s390x ;;
  # i386 programs run on an amd64 kernel without qemu, on this machine's own libraries.
  *) usage ;;
esac
build=${KV_ARCH_BUILD_DIR:-$root/build-$arch}
jobs=${KV_ARCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
test_jobs=${KV_TEST_JOBS:-$((3 * jobs))}
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# binfmt: the kernel hands the target's programs to qemu-user, so that tests can start them.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/status" ]; then
  "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-$qemu" ]; then
  "${sudo[@]}" update-binfmts --enable "qemu-$qemu"
fi
[ -e "$binfmt/qemu-$qemu" ] || { echo "test-arch.sh: binfmt has no qemu-$qemu (qemu-user-static)" >&2; exit 1; }

target=$("$root/scripts/target-root.sh" "$arch" "$build/target" tests)
# qemu looks for the target's loader and libraries below this folder first.
export QEMU_LD_PREFIX=$target/root

mkdir -p "$build"
echo "== $arch: configure and build in $build"
# -O1: the tests check what the program does, and the build takes half the time of -O3 on two
# cores (the package is built with Debian's -O2, the suite here with -O2 and the sanitizers).
cmake -S "$root" -B "$build" --toolchain "$root/cmake/toolchain-$arch.cmake" -DKV_TARGET_ROOT="$QEMU_LD_PREFIX" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DBUILD_TESTING=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "test-arch.sh: the $arch configure failed" >&2; exit 1; }
# The test programs and what they run; the benchmarks are not built.
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([a-z0-9_]*\(_tests\|_replay\)\)$/\1/p')
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target kestovan kv40to41 kestovan_slb $targets >"$build/build.log" 2>&1 ||
  { tail -50 "$build/build.log"; echo "test-arch.sh: the $arch build failed" >&2; exit 1; }
file "$build/kestovan" | grep -q ELF
echo "== $arch: $(file -b "$build/kestovan" | cut -d, -f1-2)"

# The target's libfaketime, by its path here (the tests look for it before qemu runs it).
# Debian 12's for armhf is built with a 32-bit time_t and cannot move the clock of this
# build, which has 64-bit time: scripts/target-faketime.sh builds the same source for armhf
# with 64-bit time. The 64-bit targets have Debian's own. The clock test must pass with it:
# the tests on a shifted clock (the visit of 2038 among them) run on every target.
case "$arch" in
  armhf) KV_LIBFAKETIME=$("$root/scripts/target-faketime.sh" "$arch" "$build/target") ;;
  *) KV_LIBFAKETIME=$QEMU_LD_PREFIX/usr/lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)/faketime/libfaketime.so.1 ;;
esac
export KV_LIBFAKETIME
if ! "$build/tests/platform_tests" --gtest_filter=ClockTest.ShiftedFromOutside >"$build/faketime.log" 2>&1 ||
   ! grep -q '^\[  PASSED  \] 1 test' "$build/faketime.log"; then
  cat "$build/faketime.log"
  echo "test-arch.sh: libfaketime ($KV_LIBFAKETIME) does not shift this build's clock" >&2
  exit 1
fi
echo "== $arch: libfaketime $KV_LIBFAKETIME"

# Left out: tests of tools of this machine's (the binkd, socat and telnetd recipes, strace's
# counts and fault injection, which would trace the emulator, the web page in Chromium), of
# the source tree (includes, the guides' examples, the package script) and of the harness
# itself, which starts this machine's shell; and the few whose clock runs ten times fast against the harness's real seconds, which
# a program slowed several times by the emulator cannot keep up with: an idle caller's five
# minutes, a daylight-saving change, and the recorded visit, whose shuffle is seeded from the
# seconds since midnight when the program has started (a second later under the emulator:
# other cards).
leave_out='^(binkd_examples|doc_examples|include_loops|include_check_refuses_planted|package_script|example_units|telnet_unit|league_network)$'
leave_out+='|^(Socat(Door|Recipe|Name)Test|TelnetdWrapperTest|LeagueE2eTest|WebE2eTest|OutputE2eTest|DoorProcessTest|PipedRunTest)\.'
leave_out+='|^[A-Za-z]+/(Socat|Telnetd|DaylightSavingE2eTest)'
leave_out+='|^FileSafetyE2eTest\.ARolloverKilledAtAnyStep|^RecordedVisitE2eTest\.CallerBytesMatchTheRecording$'
leave_out+='|^OddFilesE2eTest\.TheNamesAboveAreEveryNameAVisitOpens$'
leave_out+='|^DoorSessionE2eTest\.(IdleCallerIsTimedOutAfterFiveMinutes|LocalSessionIsNeverTimedOut)$'
leave_out+='|^LeagueFilesE2eTest\.(ALeagueRunDuringTheRollover|UnderUmask002|ARunKilledAtAnyFileCall|CallersCrossingTheMonth)'
# qemu-user (Debian 12's 7.2) has no Landlock calls: no program is confined under it and each
# says so. The confinement's own tests are left out, and every other test reads the logs and
# the standard error without that note (KV_UNCONFINABLE).
leave_out+='|^(ConfinedChildTest|ConfinementE2eTest|ConfinementTest)\.'
export KV_UNCONFINABLE="qemu-user has no Landlock calls"
# And, unless KV_ARCH_ALL_TESTS=1, the four that wait longest in real time (a minute or two
# each here: the time limit's warnings, the day gate's days, nodes killed at every step),
# so that CI on two cores keeps its budget; their logic is the same on every machine.
if [ "${KV_ARCH_ALL_TESTS:-}" != 1 ]; then
  leave_out+='|^DoorSessionE2eTest\.TimeLimitWarnsThenEndsTheVisit$|^MultiNodeE2eTest\.NodesKilledAnywhereInAVisit'
  leave_out+='|^GameE2eTest\.(TheDayGateOffersMissedDaysThenEnds|LowTimeWarningGivesTheDayGateQuestionBack)$'
fi
echo "== $arch: tests under qemu-$qemu"
export KV_E2E_TIMEOUT_SCALE=${KV_E2E_TIMEOUT_SCALE:-4}
ctest --test-dir "$build" -j"$test_jobs" --output-on-failure -E "$leave_out"

[ "$arch" = s390x ] || exit 0
native=${KV_BUILD_DIR:-$root/build}
echo "== byte order: one play on $(dpkg --print-architecture) ($native) and on $arch"
[ -x "$native/tests/e2e_tests" ] || { echo "test-arch.sh: $native has no test build (scripts/test.sh)" >&2; exit 1; }
cmake --build "$native" -j"$jobs" --target e2e_tests kestovan kestovan_slb >/dev/null
work=$build/byte-order
rm -rf "$work"
# One test of the end-to-end program: KV_BYTE_ORDER_* say which files it writes or reads.
one() {  # NATIVE|TARGET TEST VARIABLE=VALUE...
  local where=$1 test=$2 out
  shift 2
  if [ "$where" = native ]; then
    out=$(env -u KV_LIBFAKETIME -u QEMU_LD_PREFIX "$@" "$native/tests/e2e_tests" --gtest_filter="ByteOrderE2eTest.$test" 2>&1)
  else
    out=$(env "$@" "$build/tests/e2e_tests" --gtest_filter="ByteOrderE2eTest.$test" 2>&1)
  fi || { echo "$out"; echo "test-arch.sh: ByteOrderE2eTest.$test failed on the $where build" >&2; exit 1; }
  grep -q '^\[  PASSED  \] 1 test' <<<"$out" || { echo "$out"; echo "test-arch.sh: $test did not run" >&2; exit 1; }
  echo "   $where: ByteOrderE2eTest.$test passed"
}
one native OnePlayLeavesItsFiles KV_BYTE_ORDER_DIR="$work/native"
one target OnePlayLeavesItsFiles KV_BYTE_ORDER_DIR="$work/$arch" KV_BYTE_ORDER_KEYS="$work/native"
same=0
for f in KESTOVAN.DAT.march KESTOVAN.DAT KESTOVAN.CHP packets-march/* packets/*; do
  for g in $(cd "$work/native" && ls -d $f); do
    if cmp "$work/native/$g" "$work/$arch/$g"; then
      echo "   the same bytes: $g ($(stat -c %s "$work/native/$g") bytes)"
      same=$((same + 1))
    else
      echo "test-arch.sh: $g differs between the builds" >&2
      exit 1
    fi
  done
done
[ "$(cd "$work/native" && ls packets packets-march | sort)" = "$(cd "$work/$arch" && ls packets packets-march | sort)" ] ||
  { echo "test-arch.sh: the builds staged other packets" >&2; exit 1; }
one native ReadsTheOtherMachinesFiles KV_BYTE_ORDER_OTHER="$work/$arch" KV_BYTE_ORDER_KEYS="$work/native"
one target ReadsTheOtherMachinesFiles KV_BYTE_ORDER_OTHER="$work/native" KV_BYTE_ORDER_KEYS="$work/native"
echo "== byte order: $same files the same on both, each read by the other build"
