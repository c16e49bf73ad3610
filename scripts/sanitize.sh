#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test under them. Any sanitizer report fails the test that caused it.
#
#   scripts/sanitize.sh            configure, build, run ctest
#   JOBS=2 scripts/sanitize.sh     limit the parallel build and test jobs
#   ASAN_BUILD_DIR=/tmp/asan ...   build somewhere else
#   extra arguments go to ctest (for example -R door_tests)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
jobs=${JOBS:-$(nproc)}

# The end-to-end tests preload libfaketime in front of the programs; the sanitizer runtime
# must not refuse to start because it is not first in the library list. Reports stop the
# program with a stack trace, so that the test that caused one fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S "$root" -B "$build" -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
"$root/scripts/clear-stale-faketime.sh"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
