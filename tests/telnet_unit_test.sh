#!/usr/bin/env bash
# The telnet unit still takes callers under its hardening, as far as a shell can build its
# file system view: in a mount namespace of its own, the root file system read-only
# (ProtectSystem=strict) but for the game directory and the node folders' parent
# (ReadWritePaths), an empty /tmp and /var/tmp (PrivateTmp), as an unprivileged user without
# new privileges (NoNewPrivileges) and the unit's umask, socat runs the unit's ExecStart line
# (on a port of the test's, 127.0.0.1 only) with the example wrapper. A caller who gives a
# name reaches the game's greeting, and its visit reaches the log. Needs root (exit 77:
# skipped otherwise).
#   tests/telnet_unit_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: the mount namespace needs root"; exit 77; }
for program in unshare setpriv socat; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done
# The games run on a clock of the afternoon, so that no visit meets midnight.
faketime=${KV_LIBFAKETIME:-}
for f in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -z "$faketime" ] && [ -r "$f" ] && faketime=$f
done
[ -n "$faketime" ] && [ -r "$faketime" ] || { echo "skipped: libfaketime is not installed (Debian package faketime)"; exit 77; }
user=65534  # nobody: the unit's user stands for kestovan, which this machine need not have
# Not under /tmp or /var/tmp, which the unit's PrivateTmp empties: the build's folder, or /run
# when the build itself lies there (a clone in /tmp). The game is copied beside the wrapper.
case "$build/" in /tmp/* | /var/tmp/*) base=/run ;; *) base=$build ;; esac
work=$(mktemp -d "$base/telnet-unit.XXXXXX")
socat_pid=
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  # The clock library's files of the games, which a confined game may not remove itself.
  "$src/scripts/clear-stale-faketime.sh" >/dev/null || true
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/game/KESTOVAN.ERR; do [ -f "$f" ] && { echo "== $f"; cat -v "$f"; }; done; exit 1; }

chmod 0755 "$work"
game=$work/game run=$work/run
mkdir -p "$game" "$run"
for f in KESTOVAN.SLB KESTOVAN.HPS KESTOVAN.ANS KESTOVAN.ASC; do
  if [ -f "$build/$f" ]; then cp "$build/$f" "$game/"; else cp "$src/data/$f" "$game/"; fi
done
printf '%s\r\n' 1 Y "Kestovan Unit BBS" "Dana Moss" DOOR32.SYS "$run/node%NODE%/" LOG "$game/KPOKER.ASC" \
  "$game/KPOKER.ANS" Telnet "Under the unit's hardening" 10 0 31 >"$game/KESTOVAN.CFG"
sed -e "s#^GAME=[^ ]*#GAME=$game#; s#^RUN=[^ ]*#RUN=$run#; s#^KESTOVAN=[^ ]*#KESTOVAN=$work/kestovan#" \
  "$src/examples/kestovan-telnet-door" >"$work/kestovan-telnet-door"
chmod 0755 "$work/kestovan-telnet-door"
cp "$build/kestovan" "$work/kestovan"
chown -R "$user" "$game" "$run"
chmod 0700 "$run"

unit=$src/examples/kestovan-telnet.service
umask_value=$(sed -n 's/^UMask=//p' "$unit")
writable=$(sed -n 's/^ReadWritePaths=//p' "$unit")
[ "$writable" = "/var/lib/kestovan -/run/kestovan" ] || fail "ReadWritePaths is \"$writable\"; this test stands for those two"
grep -q '^ProtectSystem=strict$' "$unit" && grep -q '^PrivateTmp=yes$' "$unit" && grep -q '^NoNewPrivileges=yes$' "$unit" ||
  fail "the unit no longer has the settings this test builds"
port=$((20000 + RANDOM % 20000))
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
exec_line=${exec_line/TCP-LISTEN:2323,/TCP-LISTEN:$port,bind=127.0.0.1,}
exec_line=${exec_line//\/usr\/local\/bin\/kestovan-telnet-door/$work/kestovan-telnet-door}

# shellcheck disable=SC2016
unshare --mount --propagation private -- bash -c '
  set -e
  mount -o remount,bind,ro /
  for dir in "$1" "$2"; do mount --bind "$dir" "$dir"; mount -o remount,bind,rw "$dir"; done
  mount -t tmpfs tmpfs /tmp
  mount -t tmpfs tmpfs /var/tmp
  umask "$3"
  exec setpriv --reuid="$4" --regid="$4" --clear-groups --no-new-privs \
    env LD_PRELOAD="$6" FAKETIME="@2026-03-15 14:05:00" FAKETIME_DONT_RESET=1 FAKETIME_NO_CACHE=1 $5
' unit "$game" "$run" "$umask_value" "$user" "$exec_line" "$faketime" >"$work/socat.out" 2>&1 &
socat_pid=$!

# The caller: the name once the wrapper asks for it, then the game's greeting.
for _ in $(seq 100); do
  { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null && break
  sleep 0.1
done
{ true >&3; } 2>/dev/null || fail "socat does not listen on 127.0.0.1:$port"
timeout 60 cat <&3 >"$work/caller.out" &
reader=$!
wait_for() {  # wait_for TEXT SECONDS
  for _ in $(seq $(($2 * 10))); do
    grep -aq "$1" "$work/caller.out" && return 0
    sleep 0.1
  done
  fail "the caller never saw \"$1\""
}
wait_for "Your name: " 20
printf 'Unit Caller\r' >&3
wait_for "to continue" 30
exec 3>&-  # the caller hangs up
kill "$reader" 2>/dev/null || true
for _ in $(seq 300); do
  grep -q "UNIT CALLER" "$game/KESTOVAN.LOG" 2>/dev/null && break
  sleep 0.1
done
grep -q "UNIT CALLER" "$game/KESTOVAN.LOG" 2>/dev/null || fail "the visit never reached KESTOVAN.LOG"
[ ! -s "$game/KESTOVAN.ERR" ] || fail "the game reported an error"
echo "ok: the telnet unit's socat took a caller to the game under ProtectSystem=strict, ReadWritePaths, PrivateTmp and NoNewPrivileges"
