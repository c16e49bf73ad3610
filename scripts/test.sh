#!/usr/bin/env bash
# Installs what the build and the tests need (Debian/Ubuntu, when missing), configures,
# builds with every core and runs every test.
#   scripts/test.sh [extra cmake configure arguments...]
# KV_BUILD_DIR picks the build directory (default: build); KV_TEST_JOBS the tests that run at
# once (default: three per core, since a test mostly waits for the program it runs).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
test_jobs=${KV_TEST_JOBS:-$((3 * jobs))}

"$root/scripts/install-deps.sh"

# Testing on, also in a build directory that scripts/play.sh configured without it; a
# warning anywhere, the tests included, fails the build.
# Line tables only (-g1): a backtrace names files and lines, and the build takes two thirds of
# the time of -O2 -g on two cores.
cmake -S "$root" -B "$build" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
cmake --build "$build" -j"$jobs"
"$root/scripts/clear-stale-faketime.sh"
ctest --test-dir "$build" --output-on-failure -j"$test_jobs"
