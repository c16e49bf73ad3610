#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages a build needs, when they are missing. Quiet when
# everything is there; uses sudo when not run as root.
#   scripts/install-deps.sh          everything: the game, the tests, the fuzzers, the package
#   scripts/install-deps.sh play     only what building and playing the game needs
#   scripts/install-deps.sh cross    what the builds for other architectures need (Debian's cross
#                                    compilers, qemu-user with binfmt, the architectures added to
#                                    dpkg, what builds armhf's libfaketime from Debian's source:
#                                    dpkg-dev, make, patch, the archive's key) and the signed
#                                    APT repository (apt-ftparchive, gpg)
set -euo pipefail

# The fuzzers' sanitizer runtime is the one of the clang this release installs as "clang"
# (clang-14 on Debian 12, a later one on later releases).
clang_runtime() {
  local version
  version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
  echo "libclang-rt-${version:-14}-dev"
}

play=(cmake make g++ libssl-dev)
case "${1:-all}" in
  play) packages=("${play[@]}") ;;
  all) packages=("${play[@]}" pkg-config libgtest-dev libgmock-dev libvterm-dev faketime tzdata binkd clang
                 "$(clang_runtime)" dpkg-dev file strace socat lintian systemd
                 chromium chromium-driver python3-selenium iproute2 nftables vde-switch vde-wirefilter) ;;
  cross) packages=(crossbuild-essential-arm64 crossbuild-essential-armhf crossbuild-essential-i386
                   crossbuild-essential-s390x qemu-user-static binfmt-support dpkg-dev make patch
                   debian-archive-keyring apt-utils gnupg lintian) ;;
  *) echo "usage: install-deps.sh [play|all|cross]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: no apt here; please install: ${packages[*]}" >&2
  exit 0
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# The target architectures' packages (their libraries, unpacked by scripts/target-root.sh)
# come from apt's lists once dpkg knows the architectures.
update=
if [ "${1:-}" = cross ]; then
  for arch in arm64 armhf i386 s390x; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      "${sudo[@]}" dpkg --add-architecture "$arch"
      update=yes
    fi
  done
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  [ -z "$update" ] || "${sudo[@]}" apt-get update -qq
  exit 0
fi

echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
