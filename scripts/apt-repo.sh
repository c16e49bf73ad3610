#!/usr/bin/env bash
# Builds a signed APT repository from Debian packages, as third-party Debian software is
# shipped: pool/ with the packages, dists/stable/main/binary-ARCH/Packages for each
# architecture there is a package for, and dists/stable/Release signed (InRelease and
# Release.gpg) with the repository's own key, made with gpg on first use.
#   scripts/apt-repo.sh REPO_DIR PACKAGE.deb...
# The key lives in KV_APT_GNUPGHOME (default: ~/.local/share/kestovan-apt-key), never in the
# project: a folder inside the source tree is refused. Whoever publishes the repository keeps
# that folder (and its private key) safe and the same from one release to the next.
# KV_APT_PASSPHRASE_FILE, when set, names a file holding the key's passphrase: the key is made
# with it and unlocked with it to sign. Without it the key has none, and only the folder's
# mode (700) guards it.
# The last two lines printed are the repository's folder and the public key file
# (REPO_DIR/kestovan-archive-keyring.gpg, for apt's signed-by=).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: apt-repo.sh REPO_DIR PACKAGE.deb..." >&2; exit 2; }
(($# >= 2)) || usage
repo=$1
shift
for deb in "$@"; do
  [ -f "$deb" ] && [[ $deb == *.deb ]] || { echo "apt-repo.sh: not a package: $deb" >&2; usage; }
done
for tool in apt-ftparchive gpg dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "apt-repo.sh: $tool is missing: install apt-utils and gnupg (scripts/install-deps.sh cross)" >&2; exit 1; }
done

export GNUPGHOME=${KV_APT_GNUPGHOME:-$HOME/.local/share/kestovan-apt-key}
mkdir -p "$GNUPGHOME"
chmod 700 "$GNUPGHOME"
GNUPGHOME=$(cd "$GNUPGHOME" && pwd -P)
case "$GNUPGHOME/" in
  "$(cd "$root" && pwd -P)"/*)
    echo "apt-repo.sh: the key folder $GNUPGHOME is inside the project; keep the private key elsewhere" >&2
    exit 1 ;;
esac
uid="Kestovan Poker APT repository"
passphrase=(--passphrase '')
if [ -n "${KV_APT_PASSPHRASE_FILE:-}" ]; then
  passphrase=(--pinentry-mode loopback --passphrase-file "$KV_APT_PASSPHRASE_FILE")
fi
if ! gpg --batch --list-secret-keys "$uid" >/dev/null 2>&1; then
  echo "apt-repo.sh: making the repository's signing key in $GNUPGHOME" >&2
  gpg --batch --quiet "${passphrase[@]}" --quick-generate-key "$uid" ed25519 sign never
fi
sign() { gpg --batch --yes --quiet "${passphrase[@]}" --local-user "$uid" "$@"; }

mkdir -p "$repo"
repo=$(cd "$repo" && pwd)
rm -rf "$repo/pool" "$repo/dists"
mkdir -p "$repo/pool/main"
archs=()
for deb in "$@"; do
  cp "$deb" "$repo/pool/main/"
  archs+=("$(dpkg-deb --field "$deb" Architecture)")
done
mapfile -t archs < <(printf '%s\n' "${archs[@]}" | sort -u)

cd "$repo"
for arch in "${archs[@]}"; do
  dir=dists/stable/main/binary-$arch
  mkdir -p "$dir"
  apt-ftparchive --arch "$arch" packages pool >"$dir/Packages"
  gzip -9nc "$dir/Packages" >"$dir/Packages.gz"
done
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin="Kestovan Poker" \
  -o APT::FTPArchive::Release::Label="Kestovan Poker" \
  -o APT::FTPArchive::Release::Suite=stable \
  -o APT::FTPArchive::Release::Codename=stable \
  -o APT::FTPArchive::Release::Components=main \
  -o APT::FTPArchive::Release::Architectures="${archs[*]}" \
  release dists/stable >dists/stable/Release.new
mv dists/stable/Release.new dists/stable/Release
sign --clearsign -o dists/stable/InRelease dists/stable/Release
sign --armor --detach-sign -o dists/stable/Release.gpg dists/stable/Release
gpg --batch --yes --export "$uid" >kestovan-archive-keyring.gpg
echo "packages: $(cd pool/main && ls | tr '\n' ' ')"
echo "$repo"
echo "$repo/kestovan-archive-keyring.gpg"
