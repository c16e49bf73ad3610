#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error allowed), installs it with dpkg -i,
# checks that it carries the guides and the examples and that the guides' links lead to files
# there, lets the end-to-end test make a game
# directory with the README's command and play a visit with the installed /usr/games/kestovan,
# then removes the package again. Needs root (sudo otherwise) and the test build of
# scripts/test.sh (KV_BUILD_DIR, default build/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KV_BUILD_DIR:-$root/build}
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

if dpkg-query -W -f='${Status}' kestovan 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package.sh: a kestovan package is installed already; remove it first (dpkg -r kestovan)" >&2
  exit 1
fi
deb=$("$root/scripts/package.sh")
echo "== $deb"
# Warnings left, and why: initial-upload-closes-no-bugs (the package is not uploaded to
# Debian, so there is no bug asking for it to close).
echo "== lintian"
if ! lintian --fail-on error --info "$deb"; then
  echo "check-package.sh: lintian found errors in the package" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target e2e_tests >/dev/null

"${sudo[@]}" dpkg -i "$deb"
trap '"${sudo[@]}" dpkg -r kestovan >/dev/null' EXIT
files=$(dpkg -L kestovan)
echo "$files"
doc=/usr/share/doc/kestovan
for f in "$doc/copyright" "$doc/changelog.Debian.gz" "$doc/README.md" "$doc/sysop-guide.md" "$doc/league.md" \
         "$doc/developer.md" "$doc/bench/README.md" /usr/share/man/man6/kestovan.6.gz /usr/share/man/man6/kv40to41.6.gz; do
  grep -qx "$f" <<<"$files" || { echo "check-package.sh: the package lacks $f" >&2; exit 1; }
done
for f in "$root"/examples/*; do
  grep -qx "$doc/examples/$(basename "$f")" <<<"$files" ||
    { echo "check-package.sh: the package lacks $doc/examples/$(basename "$f")" >&2; exit 1; }
done
# Every link between the installed guides leads to a file of the package, where they are read.
broken=0
while IFS= read -r md; do
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    if [ ! -e "$(dirname "$md")/$target" ]; then
      echo "check-package.sh: $md links $target, which is not there" >&2
      broken=1
    fi
  done < <(grep -o '](\([^) ]*\))' "$md" | sed 's/^](//; s/)$//' | grep -Ev '^([a-z]+:|#)' || true)
done < <(grep '\.md$' <<<"$files")
((broken == 0)) || exit 1
out=$(KV_INSTALLED_PREFIX=/usr "$build/tests/e2e_tests" --gtest_filter='InstalledPackageE2eTest.*' 2>&1) || {
  echo "$out"
  echo "check-package.sh: the visit with the installed program failed" >&2
  exit 1
}
echo "$out"
# A skipped or missing test proves nothing.
if ! grep -q '^\[  PASSED  \] 1 test' <<<"$out" || grep -q '^\[  SKIPPED \]' <<<"$out"; then
  echo "check-package.sh: the visit with the installed program did not run" >&2
  exit 1
fi
echo "check-package.sh: the installed package played a visit"
