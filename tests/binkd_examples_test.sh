#!/usr/bin/env bash
# The binkd configurations of examples/ as the league guide installs them, with their paths
# moved into a temporary directory per board and the hub listening on 127.0.0.1 only: the member
# polls the hub, sends its packet to the hub's secure inbound and takes the hub's; a caller
# without the password lands in the hub's non-secure inbound, one with a wrong password gets
# nothing.
#   tests/binkd_examples_test.sh SOURCE_DIR
set -euo pipefail
root=$1
binkd=$(command -v binkd || echo /usr/sbin/binkd)
[ -x "$binkd" ] || { echo "binkd is not installed (scripts/install-deps.sh installs it)"; exit 1; }
tmp=$(mktemp -d)
hub_pid=
trap '[ -n "$hub_pid" ] && kill "$hub_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; for f in "$tmp"/*.out; do echo "== $f"; cat "$f"; done; exit 1; }

password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
# The board's config with its folders under $tmp/BOARD, the hub at 127.0.0.1:PORT.
board() {  # board NAME EXAMPLE ADDRESS PASSWORD
  mkdir -p "$tmp/$1"/{inb,inb-unsecure,inb-temp,outb,log,lib}
  sed -e "s#/var/spool/ftn#$tmp/$1#g; s#/var/log/binkd#$tmp/$1/log#; s#/var/lib/ftn#$tmp/$1/lib#" \
      -e "s#^iport 24554#listen 127.0.0.1:$port#; s#hub.example.org:24554#127.0.0.1:$port#" \
      -e "s#^address 21:3/101@fidonet#address $3@fidonet#; s#SESSION-PASSWORD#$4#" \
      "$root/examples/$2" >"$tmp/$1.cfg"
  grep -q "SESSION-PASSWORD\|/var/spool" "$tmp/$1.cfg" && fail "$2 kept a path or password the test did not set"
  return 0
}
# A file for the hub, listed with ^ (delete after sending) in the board's flow file.
attach() {  # attach BOARD FILE FLOW
  echo "$2 from $1" >"$tmp/$1/$2"
  printf '^%s\n' "$tmp/$1/$2" >"$tmp/$1/outb/$3"
}

for try in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  board hub binkd-hub.cfg 21:3/100 "$password"
  "$binkd" -C -s "$tmp/hub.cfg" >"$tmp/hub.out" 2>&1 &
  hub_pid=$!
  for _ in $(seq 50); do
    grep -q "servmgr listen on" "$tmp/hub.out" 2>/dev/null && break
    kill -0 "$hub_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$hub_pid" 2>/dev/null && break
  hub_pid=
done
[ -n "$hub_pid" ] || fail "the hub's binkd did not start"

board member binkd-member.cfg 21:3/101 "$password"
attach member kpl-standings.lgs 00030064.flo
echo "kpl-table from hub" >"$tmp/hub/kpl-table.lgt"
printf '^%s\n' "$tmp/hub/kpl-table.lgt" >"$tmp/hub/outb/00030065.flo"
timeout 60 "$binkd" -p -P 21:3/100 "$tmp/member.cfg" >"$tmp/member.out" 2>&1 || fail "the member's poll"
[ -f "$tmp/hub/inb/kpl-standings.lgs" ] || fail "the member's packet is not in the hub's secure inbound"
[ ! -e "$tmp/member/kpl-standings.lgs" ] || fail "the member's packet was not deleted after sending"
[ -f "$tmp/member/inb/kpl-table.lgt" ] || fail "the hub's packet is not in the member's secure inbound"
grep -q "pwd protected session" "$tmp/member.out" || fail "the session was not password-protected"

# 21:3/102 is a member of the hub's configuration; without its password, or with another.
board stranger binkd-member.cfg 21:3/199 -
attach stranger kpl-stranger.lgs 00030064.flo
timeout 60 "$binkd" -p -P 21:3/100 "$tmp/stranger.cfg" >"$tmp/stranger.out" 2>&1 || fail "the stranger's poll"
[ -f "$tmp/hub/inb-unsecure/kpl-stranger.lgs" ] || fail "a caller without a password did not land in inb-unsecure"
[ ! -e "$tmp/hub/inb/kpl-stranger.lgs" ] || fail "a caller without a password reached the secure inbound"
board wrong binkd-member.cfg 21:3/102 "wrong-$password"
attach wrong kpl-wrong.lgs 00030064.flo
timeout 60 "$binkd" -p -P 21:3/100 "$tmp/wrong.cfg" >"$tmp/wrong.out" 2>&1 || true
for d in inb inb-unsecure; do
  [ ! -e "$tmp/hub/$d/kpl-wrong.lgs" ] || fail "a caller with a wrong password delivered to $d"
done
grep -q "incorrect password" "$tmp/hub.out" || fail "the hub did not refuse the wrong password"
echo "binkd examples: secure and non-secure inbounds kept apart, passwords checked"
