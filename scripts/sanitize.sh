#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test under them. Any sanitizer report fails the test that caused it.
#
#   scripts/sanitize.sh            configure, build, run ctest
#   JOBS=2 scripts/sanitize.sh     limit the parallel build jobs (and the tests: three per job)
#   KV_TEST_JOBS=4 ...             the tests run at once (default: three per build job)
#   ASAN_BUILD_DIR=/tmp/asan ...   build somewhere else
#   extra arguments go to ctest (for example -R door_tests)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
jobs=${JOBS:-$(nproc)}
# A test spends most of its time waiting for the program (its pauses, the caller's screen):
# on two cores the suite used a sixth of a core per test at a time, so three run per core.
test_jobs=${KV_TEST_JOBS:-$((3 * jobs))}

# The end-to-end tests preload libfaketime in front of the programs; the sanitizer runtime
# must not refuse to start because it is not first in the library list. Reports stop the
# program with a stack trace, so that the test that caused one fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# -O1 with line tables only: what the sanitizers need for fast code and reports with file and
# line, in about half the build time of -O2 -g.
cmake -S "$root" -B "$build" -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$jobs"
"$root/scripts/clear-stale-faketime.sh"
cd "$build"
ctest --output-on-failure -j "$test_jobs" "$@"
