#!/usr/bin/env bash
# The signed APT repository as a sysop meets it: scripts/apt-repo.sh builds it from this
# machine's package; apt refuses it under another key; added as a file source with signed-by=
# it installs with apt-get install kestovan, a visit plays, a newer revision in the repository
# upgrades it with the game directory's files kept (and read by the new program), and
# apt-get purge removes it. Needs root (sudo otherwise) and the test build of scripts/test.sh
# (KV_BUILD_DIR, default build/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

if dpkg-query -W -f='${Status}' kestovan 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-apt-repo.sh: a kestovan package is installed already; remove it first (dpkg -r kestovan)" >&2
  exit 1
fi
work=$(mktemp -d)
# The repository's key, made for it in a folder of its own outside the project.
export KV_APT_GNUPGHOME=$work/key
cleanup() {
  # The keys' gpg agents end with their folders.
  for home in "$work/key" "$work/other-key"; do
    [ ! -d "$home" ] || GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true
  done
  if dpkg-query -W -f='${Status}' kestovan 2>/dev/null | grep -q 'install ok'; then
    "${sudo[@]}" dpkg --purge kestovan >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

deb1=$(KV_PACKAGE_RELEASE=1 "$root/scripts/package.sh" | tail -1)
cp "$deb1" "$work/"
deb1=$work/$(basename "$deb1")
deb2=$(KV_PACKAGE_RELEASE=2 "$root/scripts/package.sh" | tail -1)
cp "$deb2" "$work/"
deb2=$work/$(basename "$deb2")
# The build directory is left as a plain build makes it.
KV_PACKAGE_RELEASE=1 "$root/scripts/package.sh" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target e2e_tests >/dev/null

out=$("$root/scripts/apt-repo.sh" "$work/repo" "$deb1")
echo "$out"
repo=$(tail -2 <<<"$out" | head -1)
key=$(tail -1 <<<"$out")
[ -d "$repo/dists/stable" ] && [ -s "$key" ] || { echo "check-apt-repo.sh: no repository or key" >&2; exit 1; }
if grep -rq "PRIVATE KEY" "$repo"; then
  echo "check-apt-repo.sh: the repository holds a private key" >&2
  exit 1
fi

# The repository as a file source of its own, in a sources folder of the check's: apt reads no
# other source and leaves this machine's lists alone.
apt_only=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" -o APT::Get::List-Cleanup=false)
add_source() {  # KEYFILE
  mkdir -p "$work/parts"
  printf 'Types: deb\nURIs: file:%s\nSuites: stable\nComponents: main\nSigned-By: %s\n' "$repo" "$1" \
    >"$work/parts/kestovan.sources"
}

echo "== a repository signed with another key is refused"
other=$work/other-key
mkdir -p "$other" && chmod 700 "$other"
GNUPGHOME=$other gpg --batch --quiet --passphrase '' --quick-generate-key "Someone else" ed25519 sign never
GNUPGHOME=$other gpg --batch --export "Someone else" >"$work/other.gpg"
add_source "$work/other.gpg"
if "${sudo[@]}" apt-get "${apt_only[@]}" update >"$work/refused.log" 2>&1 &&
   ! grep -q "NO_PUBKEY\|not signed\|is not signed" "$work/refused.log"; then
  cat "$work/refused.log"
  echo "check-apt-repo.sh: apt took the repository under another key" >&2
  exit 1
fi
grep -m1 -E "NO_PUBKEY|not signed" "$work/refused.log" || true

echo "== install from the repository"
add_source "$key"
"${sudo[@]}" apt-get "${apt_only[@]}" update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_only[@]}" install -y kestovan
[ "$(dpkg-query -W -f='${Version}' kestovan)" = "$(dpkg-deb -f "$deb1" Version)" ]

game=$work/game
run_test() {  # FILTER
  local out
  out=$(KV_INSTALLED_PREFIX=/usr KV_INSTALLED_GAME_DIR=$game "$build/tests/e2e_tests" --gtest_filter="$1" 2>&1) || {
    echo "$out"
    echo "check-apt-repo.sh: $1 failed" >&2
    exit 1
  }
  echo "$out" | grep -E '^\[ +(OK|PASSED|SKIPPED|FAILED) '
  if ! grep -q '^\[  PASSED  \] 1 test' <<<"$out" || grep -q '^\[  SKIPPED \]' <<<"$out"; then
    echo "check-apt-repo.sh: $1 did not run" >&2
    exit 1
  fi
}
run_test 'InstalledPackageE2eTest.SysopMakesAGameDirectoryAndACallerPlays'
(cd "$game" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/game-before"

echo "== a newer revision upgrades it"
"$root/scripts/apt-repo.sh" "$repo" "$deb1" "$deb2" | tail -2
"${sudo[@]}" apt-get "${apt_only[@]}" update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_only[@]}" install -y --only-upgrade kestovan
[ "$(dpkg-query -W -f='${Version}' kestovan)" = "$(dpkg-deb -f "$deb2" Version)" ] ||
  { echo "check-apt-repo.sh: the upgrade did not take $(basename "$deb2")" >&2; exit 1; }
(cd "$game" && sha256sum -c --quiet "$work/game-before") ||
  { echo "check-apt-repo.sh: the upgrade changed the game directory's files" >&2; exit 1; }
run_test 'InstalledPackageE2eTest.TheCallerComesBackAfterAnUpgrade'

echo "== purge"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y kestovan
if dpkg-query -W -f='${Status}' kestovan 2>/dev/null | grep -q 'ok installed\|config-files'; then
  echo "check-apt-repo.sh: kestovan is still known to dpkg after the purge" >&2
  exit 1
fi
for f in /usr/games/kestovan /usr/share/games/kestovan /usr/share/doc/kestovan; do
  [ ! -e "$f" ] || { echo "check-apt-repo.sh: $f is left after the purge" >&2; exit 1; }
done
echo "check-apt-repo.sh: installed from the signed repository, played, upgraded and purged"
