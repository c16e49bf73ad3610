#!/usr/bin/env bash
# Builds and installs the game alone, as a sysop without the test libraries would:
# BUILD_TESTING=OFF with GoogleTest, libvterm and pkg-config hidden from CMake, a Release build
# in which any compiler warning is an error, then checks what the install holds.
#   scripts/build-game-only.sh SOURCE_DIR WORK_DIR [C++ compiler...]
# .ci/run runs it once, with each compiler there is (it is no ctest test: a build of the whole
# game per compiler is too long to repeat in every test run).
# Each compiler (default: the system's c++) gets its own build below WORK_DIR.
set -euo pipefail

src=$1
work=$2
shift 2
compilers=("$@")
((${#compilers[@]})) || compilers=(c++)
jobs=${KV_GAME_ONLY_JOBS:-3}
cmake=${CMAKE:-cmake}

status=0
for cxx in "${compilers[@]}"; do
  name=$(basename "$cxx")
  build=$work/$name/build
  prefix=$work/$name/prefix
  rm -rf "${work:?}/$name"
  mkdir -p "$build"
  # GoogleTest's CMake files lie in the compiler's multiarch folder on Debian.
  multiarch=$("$cxx" -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
  echo "== $name: configure with BUILD_TESTING=OFF and the test libraries hidden"
  # An empty search path and a missing pkg-config program: nothing that pkg-config knows can be
  # found. (CMake's own FindPkgConfig module stays: FindOpenSSL loads it, as on any machine.)
  if ! env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG=/nonexistent \
      "$cmake" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS=-Werror \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON \
        -DPKG_CONFIG_EXECUTABLE=/nonexistent \
        -DCMAKE_IGNORE_PATH="${multiarch:+/usr/lib/$multiarch/cmake/GTest;}/usr/lib/cmake/GTest;/usr/include/gtest;/usr/include/gmock" \
        >"$work/$name/configure.log" 2>&1; then
    cat "$work/$name/configure.log"
    echo "!! $name: the configure failed"
    status=1
    continue
  fi
  if grep -Eq '^(GTest_DIR|VTERM_FOUND|PKG_CONFIG_FOUND):[A-Z]+=(/|1|TRUE)' "$build/CMakeCache.txt"; then
    grep -E '^(GTest_DIR|VTERM_FOUND|PKG_CONFIG_FOUND)' "$build/CMakeCache.txt"
    echo "!! $name: the configure found a test library"
    status=1
  fi

  echo "== $name: build (warnings are errors) and install to $prefix"
  if ! "$cmake" --build "$build" -j"$jobs" >"$work/$name/build.log" 2>&1 ||
     ! "$cmake" --install "$build" --prefix "$prefix" >"$work/$name/install.log" 2>&1; then
    cat "$work/$name/build.log" "$work/$name/install.log" 2>/dev/null
    echo "!! $name: the build or the install failed"
    status=1
    continue
  fi
  if grep -q 'warning:' "$work/$name/build.log"; then
    grep 'warning:' "$work/$name/build.log"
    echo "!! $name: the build printed warnings"
    status=1
  fi
  if [ -d "$build/tests" ] && [ -n "$(ls -A "$build/tests" 2>/dev/null)" ]; then
    echo "!! $name: test programs were built: $(ls "$build/tests")"
    status=1
  fi

  for f in bin/kestovan bin/kv40to41; do
    [ -x "$prefix/$f" ] || { echo "!! $name: $f is not installed"; status=1; }
  done
  for f in share/kestovan/KESTOVAN.SLB share/kestovan/KESTOVAN.HPS share/kestovan/KESTOVAN.ANS \
           share/kestovan/KESTOVAN.ASC share/man/man6/kestovan.6; do
    [ -s "$prefix/$f" ] || { echo "!! $name: $f is not installed"; status=1; }
  done
  echo "== $name: installed $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
done
exit "$status"
