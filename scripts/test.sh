#!/usr/bin/env bash
# Installs what the build and the tests need (Debian/Ubuntu, when missing), configures,
# builds with every core and runs every test.
#   scripts/test.sh [extra cmake configure arguments...]
# KV_BUILD_DIR picks the build directory (default: build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh"

# Testing on, also in a build directory that scripts/play.sh configured without it; a
# warning anywhere, the tests included, fails the build.
cmake -S "$root" -B "$build" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
cmake --build "$build" -j"$jobs"
"$root/scripts/clear-stale-faketime.sh"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
