#!/usr/bin/env bash
# scripts/package.sh refuses what it cannot do before it builds anything: a word it does not
# know, an architecture there is no package for, a revision that is no number, and a machine
# without dpkg-dev (whose dpkg-buildflags and dpkg-shlibdeps give the hardening flags and the
# Depends line), each with a message that names the fault.
#   tests/package_script_test.sh SOURCE_DIR
set -uo pipefail
src=$1
script=$src/scripts/package.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

expect() {  # WANT_STATUS WANT_TEXT COMMAND...
  local want=$1 text=$2 out rc
  shift 2
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $* gave status $rc (want $want) and: $out (want: $text)"
    status=1
  else
    echo "ok: $* -> $rc: $(head -1 <<<"$out")"
  fi
}

expect 2 "unknown argument: --frobnicate" "$script" --frobnicate
expect 2 "unknown argument: arm64" "$script" arm64
expect 2 "no package for sparc" "$script" --arch sparc
expect 2 "usage" "$script" --arch
expect 2 "KV_PACKAGE_RELEASE is not a number" env KV_PACKAGE_RELEASE=x "$script"

# A PATH with every program but dpkg-dev's.
mkdir -p "$work/bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for p in "$dir"/*; do
    name=$(basename "$p")
    case "$name" in dpkg-buildflags|dpkg-shlibdeps|dpkg-architecture) continue ;; esac
    [ -e "$work/bin/$name" ] || ln -s "$p" "$work/bin/$name"
  done
done
expect 1 "without dpkg-buildflags (dpkg-dev) dpkg-shlibdeps (dpkg-dev)" env PATH="$work/bin" KV_PACKAGE_BUILD_DIR="$work/build" "$script"
[ ! -e "$work/build" ] || { echo "FAIL: package.sh made $work/build without dpkg-dev"; status=1; }
exit "$status"
