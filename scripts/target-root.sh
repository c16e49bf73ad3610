#!/usr/bin/env bash
# Makes a folder with the target architecture's libraries for a cross build and for running
# its programs under qemu-user: the target's Debian packages, fetched with apt-get download
# and unpacked as they would be installed (/lib, /usr/lib/TRIPLET, /usr/include). Nothing is
# installed on this machine, so the build machine's own libraries keep their versions (a
# multiarch install would have to move them in step with the target's, which Debian's
# s390x cannot: its security updates lag the others'). Also keeps each package's control
# files, for dpkg-shlibdeps (-S).
#   scripts/target-root.sh ARCH DIR [tests]
# "tests" adds GoogleTest, GoogleMock, libvterm and libfaketime. Prints DIR. Needs the
# architecture added to dpkg (scripts/install-deps.sh cross) and apt's lists updated.
set -euo pipefail

usage() { echo "usage: target-root.sh arm64|armhf|i386|s390x DIR [tests]" >&2; exit 2; }
(($# == 2 || $# == 3)) || usage
arch=$1
dir=$2
case "$arch" in arm64|armhf|i386|s390x) ;; *) usage ;; esac
packages=(libc6 libgcc-s1 libstdc++6 libssl3 libssl-dev)
case "${3:-}" in
  "") ;;
  tests) packages+=(libgtest-dev libgmock-dev libvterm0 libvterm-dev libfaketime) ;;
  *) usage ;;
esac
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  echo "target-root.sh: dpkg does not know $arch; run scripts/install-deps.sh cross" >&2
  exit 1
fi

mkdir -p "$dir/debs" "$dir/control"
dir=$(cd "$dir" && pwd)
# Each package once: a folder whose list matches is kept.
want="${packages[*]}"
if [ -f "$dir/packages" ] && [ "$(cat "$dir/packages")" = "$want" ]; then
  echo "$dir"
  exit 0
fi
rm -rf "$dir/debs" "$dir/control" "$dir/root"
mkdir -p "$dir/debs" "$dir/control" "$dir/root"
names=()
for p in "${packages[@]}"; do names+=("$p:$arch"); done
# apt-get download writes into the current folder; as root it warns that _apt cannot.
if ! (cd "$dir/debs" && apt-get download -q "${names[@]}") >"$dir/download.log" 2>&1; then
  cat "$dir/download.log" >&2
  echo "target-root.sh: the $arch packages could not be fetched (apt-get update first?)" >&2
  exit 1
fi
for deb in "$dir"/debs/*.deb; do
  name=$(dpkg-deb --field "$deb" Package)
  dpkg-deb -x "$deb" "$dir/root"
  # dpkg-shlibdeps -S reads DIR/control/NAME/DEBIAN/{shlibs,symbols} and the files below it.
  mkdir -p "$dir/control/$name"
  dpkg-deb -R "$deb" "$dir/control/$name"
done
# Packages of merged-/usr releases carry no /lib of their own.
[ -e "$dir/root/lib" ] || ln -s usr/lib "$dir/root/lib"
echo "$want" >"$dir/packages"
echo "$dir"
