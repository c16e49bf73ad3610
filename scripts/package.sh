#!/usr/bin/env bash
# Builds the Debian package kestovan_<version>-1_<arch>.deb in build-deb/ (Release, the game
# alone, Debian's games layout: /usr/games, /usr/share/games/kestovan, kestovan.6.gz in
# section 6, /usr/share/doc/kestovan/: copyright, changelog, guides, examples). Its dependencies are computed from the
# programs by dpkg-shlibdeps (package dpkg-dev). Prints the package's path.
#   scripts/package.sh
# KV_PACKAGE_BUILD_DIR picks the build directory (default: build-deb).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_PACKAGE_BUILD_DIR:-$root/build-deb}
jobs=$(nproc 2>/dev/null || echo 2)

log="$build/package.log"
mkdir -p "$build"
# Debian's build flags, hardening included (fortified functions, full RELRO, PIE).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKV_DEBIAN_LAYOUT=ON \
         -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
         -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" &&
       cmake --build "$build" -j"$jobs" &&
       (cd "$build" && cpack -G DEB); } >"$log" 2>&1; then
  cat "$log" >&2
  echo "package.sh: the package was not made (log: $log)" >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$(ls -t "$build"/kestovan_"$version"-*.deb | head -1)
echo "$deb"
