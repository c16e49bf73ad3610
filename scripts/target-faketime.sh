#!/usr/bin/env bash
# Builds libfaketime for armhf with 64-bit time, for the tests under qemu-user. Debian 12's
# libfaketime for armhf is built with a 32-bit time_t: it has no __clock_gettime64, __time64,
# __stat64_time64 and the like, which is what a program built with -D_TIME_BITS=64 (as the
# project's armhf build is) calls, so it cannot move such a program's clock, and the
# visit past 2038 and every other test on a shifted clock need one that can. This is the
# same libfaketime: the source package of the one scripts/target-root.sh put into DIR
# (DIR/debs), fetched with apt-get source from deb.debian.org through an APT configuration
# of its own in DIR (apt checks it against the Debian archive's key, as any package),
# patched with scripts/libfaketime-time64.patch (what the source lacks for 64-bit time; see
# there) and built as Debian's debian/rules builds it, with the target's cross compiler and
# -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 added. A second run with the same source, patch
# and flags builds nothing.
#   scripts/target-faketime.sh armhf DIR
# DIR is the folder of scripts/target-root.sh armhf DIR tests. Prints the library's path.
# Needs scripts/install-deps.sh cross.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: target-faketime.sh armhf DIR" >&2; exit 2; }
(($# == 2)) || usage
arch=$1
case "$arch" in armhf) ;; *) usage ;; esac
dir=$(cd "$2" && pwd)
debs=("$dir"/debs/libfaketime_*_"$arch".deb)
[ -f "${debs[0]}" ] || { echo "target-faketime.sh: $dir has no libfaketime (scripts/target-root.sh $arch DIR tests)" >&2; exit 1; }
version=$(dpkg-deb --field "${debs[0]}" Version)
source=$(dpkg-deb --field "${debs[0]}" Source)
source=${source%% *}
patch=$root/scripts/libfaketime-time64.patch
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
# Debian's flags for the package (debian/rules: hardening, -DMULTI_ARCH -DFAKE_RANDOM
# -DFAKE_PID), for the target, without the map of the folder this is run from.
flags() { DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" \
  DEB_CFLAGS_MAINT_APPEND="-DMULTI_ARCH -DFAKE_RANDOM -DFAKE_PID" dpkg-buildflags --get "$1"; }
cflags=$(flags CFLAGS)
cppflags="$(flags CPPFLAGS) -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64"
ldflags=$(flags LDFLAGS)

work=$dir/faketime
lib=$work/libfaketime.so.1
stamp="$source $version $(sha256sum <"$patch" | cut -d' ' -f1) $triplet $cflags $cppflags $ldflags"
if [ -f "$lib" ] && [ -f "$work/built" ] && [ "$(cat "$work/built")" = "$stamp" ]; then
  echo "$lib"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/src"

# The source from the release this machine's apt lists (and so the target root) are of.
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
[ -n "$codename" ] || { echo "target-faketime.sh: /etc/os-release names no release" >&2; exit 1; }
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
Acquire::Languages "none";
EOF
# apt-get writes into the current folder; as root it warns that _apt cannot.
if ! (export APT_CONFIG=$work/apt/apt.conf && cd "$work/src" && apt-get update -q &&
      apt-get source -q "$source=$version") >"$work/source.log" 2>&1; then
  cat "$work/source.log" >&2
  echo "target-faketime.sh: the source of $source $version could not be fetched from deb.debian.org" >&2
  exit 1
fi
rm -rf "$work/apt"
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$source-*")
(cd "$tree" && patch -p1 --quiet <"$patch") ||
  { echo "target-faketime.sh: $patch does not apply to $source $version" >&2; exit 1; }
# The library alone (not the faketime wrapper, nor the MT variant the tests do not load).
if ! CFLAGS=$cflags CPPFLAGS=$cppflags LDFLAGS=$ldflags make -C "$tree/src" CC="$triplet-gcc" PREFIX=/usr \
       LIBDIRNAME="/lib/$multiarch/faketime" libfaketime.so.1 >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "target-faketime.sh: the $arch libfaketime build failed" >&2
  exit 1
fi
cp "$tree/src/libfaketime.so.1" "$lib"
echo "$stamp" >"$work/built"
echo "$lib"
