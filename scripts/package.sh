#!/usr/bin/env bash
# Builds the Debian package kestovan_<version>-1_<arch>.deb (Release, the game alone, Debian's
# games layout: /usr/games, /usr/share/games/kestovan, kestovan.6.gz in section 6,
# /usr/share/doc/kestovan/: copyright, changelog, guides, examples), for this machine's
# architecture or, with Debian's cross compilers, for another one. Its dependencies are
# computed from the programs by dpkg-shlibdeps, its build flags (hardening included) come from
# dpkg-buildflags: both are dpkg-dev's. Prints the package's path as its last line.
#   scripts/package.sh [--arch amd64|arm64|armhf|i386|s390x]
# A cross build needs scripts/install-deps.sh cross; it uses cmake/toolchain-ARCH.cmake and a
# folder of the target's libraries (scripts/target-root.sh) in the build directory.
# KV_PACKAGE_BUILD_DIR picks the build directory (default: build-deb, build-deb-ARCH for
# another architecture); KV_PACKAGE_RELEASE the Debian revision (default: 1).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: package.sh [--arch amd64|arm64|armhf|i386|s390x]" >&2; exit 2; }

arch=
while (($#)); do
  case "$1" in
    --arch) (($# >= 2)) || usage; arch=$2; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    *) echo "package.sh: unknown argument: $1" >&2; usage ;;
  esac
done

# Each program the package needs, and the Debian package that has it.
missing=()
for need in dpkg:dpkg dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev dpkg-architecture:dpkg-dev \
            cmake:cmake cpack:cmake; do
  command -v "${need%%:*}" >/dev/null 2>&1 || missing+=("${need%%:*} (${need#*:})")
done
if ((${#missing[@]})); then
  echo "package.sh: cannot make the package without ${missing[*]}; install them (scripts/install-deps.sh)" >&2
  exit 1
fi

release=${KV_PACKAGE_RELEASE:-1}
[[ $release =~ ^[1-9][0-9]*$ ]] || { echo "package.sh: KV_PACKAGE_RELEASE is not a number: $release" >&2; exit 2; }
native=$(dpkg --print-architecture)
arch=${arch:-$native}
case "$arch" in amd64|arm64|armhf|i386|s390x) ;; *) echo "package.sh: no package for $arch" >&2; usage ;; esac

cross=()
target_root=
if [ "$arch" = "$native" ]; then
  build=${KV_PACKAGE_BUILD_DIR:-$root/build-deb}
else
  build=${KV_PACKAGE_BUILD_DIR:-$root/build-deb-$arch}
  toolchain=$root/cmake/toolchain-$arch.cmake
  [ -f "$toolchain" ] || { echo "package.sh: no toolchain file for $arch ($toolchain)" >&2; exit 1; }
  triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  if ! command -v "$triplet-g++" >/dev/null 2>&1; then
    echo "package.sh: $triplet-g++ is missing: install crossbuild-essential-$arch (scripts/install-deps.sh cross)" >&2
    exit 1
  fi
  target_root=$("$root/scripts/target-root.sh" "$arch" "$build/target")
  cross=(--toolchain "$toolchain" -DKV_TARGET_ROOT="$target_root/root")
fi
jobs=$(nproc 2>/dev/null || echo 2)

log="$build/package.log"
mkdir -p "$build"
: >"$log"
# Debian's build flags for the target, hardening included (fortified functions, full RELRO, PIE).
flags() { DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" 2>>"$log"; }
cppflags=$(flags CPPFLAGS) && cxxflags=$(flags CXXFLAGS) && ldflags=$(flags LDFLAGS) ||
  { cat "$log" >&2; echo "package.sh: dpkg-buildflags failed" >&2; exit 1; }
grep -q -- -fstack-protector <<<"$cxxflags" ||
  { echo "package.sh: dpkg-buildflags gave no hardening flags: $cxxflags" >&2; exit 1; }

fail() {
  cat "$log" >&2
  echo "package.sh: the package was not made: $1 (log: $log)" >&2
  exit 1
}
{ cmake -S "$root" -B "$build" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKV_DEBIAN_LAYOUT=ON -DKV_PACKAGE_RELEASE="$release" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" && cmake --build "$build" -j"$jobs"; } >>"$log" 2>&1 ||
  fail "the build failed"

# The dependencies of the programs as built. For another architecture the libraries' control
# files (shlibs, symbols) are those of the target's packages in the target folder.
search=()
if [ -n "$target_root" ]; then
  for d in "$target_root"/control/*; do search+=("-S$d"); done
fi
shlibs=$build/shlibdeps
rm -rf "$shlibs" && mkdir -p "$shlibs/debian"
printf 'Source: kestovan\n\nPackage: kestovan\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${search[@]}" \
            -e"$build/kestovan" -e"$build/kv40to41" 2>>"$log") || fail "dpkg-shlibdeps failed"
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$depends")
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
echo "Depends: $depends" >>"$log"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -f "$build"/kestovan_*.deb
(cd "$build" && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch" \
   -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D CPACK_DEBIAN_PACKAGE_DEPENDS="$depends") >>"$log" 2>&1 ||
  fail "cpack failed"
deb=$build/kestovan_$version-${release}_$arch.deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
echo "$deb"
