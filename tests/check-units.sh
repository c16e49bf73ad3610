#!/usr/bin/env bash
# The systemd units of examples/ as the guides install them: `systemd-analyze verify` finds
# nothing to say (also for a member's league unit, its binkd lines in), and
# `systemd-analyze security --offline=yes` rates each "OK" or better. The programs the units
# start are put into a throwaway root beside the system's own units, as a package would
# install them.
#   tests/check-units.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed (Debian package systemd)"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$root"/usr/games "$root"/usr/local/bin "$root"/usr/bin "$root"/usr/sbin "$root"/usr/lib/systemd \
  "$root"/etc/systemd/system
cp -a /usr/lib/systemd/system "$root"/usr/lib/systemd/
cp /etc/passwd /etc/group "$root"/etc/
install -m 0755 "$build"/kestovan "$root"/usr/games/kestovan
install -m 0755 "$src"/examples/kestovan-telnet-door "$root"/usr/local/bin/
for program in /usr/bin/socat /usr/sbin/binkd; do
  [ -x "$program" ] || fail "$program is not installed (scripts/install-deps.sh installs it)"
  install -m 0755 "$program" "$root$program"
done
units=(kestovan-telnet.service kestovan-league.service kestovan-league.timer)
for unit in "${units[@]}"; do cp "$src/examples/$unit" "$root/etc/systemd/system/"; done
# A member's league unit: the two lines with its binkd call taken in.
sed -e 's/^#ExecStart=/ExecStart=/' "$src/examples/kestovan-league.service" \
  >"$root/etc/systemd/system/kestovan-league-member.service"
grep -q '^ExecStart=/usr/sbin/binkd' "$root/etc/systemd/system/kestovan-league-member.service" ||
  fail "kestovan-league.service has no binkd line for a member"

# systemd 252's @system-service leaves Landlock out: a unit that does not allow its three
# calls kills the game (SIGSYS) as it confines itself.
for unit in kestovan-telnet.service kestovan-league.service; do
  for call in landlock_create_ruleset landlock_add_rule landlock_restrict_self; do
    grep -Eq "^SystemCallFilter=([^~].* )?$call( |$)" "$src/examples/$unit" || fail "$unit does not allow $call"
  done
done
# A member's binkd, called by the league unit, writes its spool, log and pid file, and deletes
# the packets it sent from the game directory: every one of those paths of the example binkd
# configuration lies beneath a folder the unit may write.
writable=$(sed -n 's/^ReadWritePaths=//p' "$src/examples/kestovan-league.service" | tr ' ' '\n' | sed 's/^-//')
while read -r path; do
  inside=no
  for dir in $writable; do case "$path/" in "${dir%/}"/*) inside=yes ;; esac; done
  [ "$inside" = yes ] || fail "binkd-member.cfg writes $path, which kestovan-league.service may not write"
done < <(awk '$1 ~ /^(log|pid-file|inbound|inbound-nonsecure|temp-inbound)$/ { print $2 }
              $1 == "domain" { print $3 }' "$src/examples/binkd-member.cfg"; echo /var/lib/kestovan/KESTOVAN.LGO)

for unit in "${units[@]}" kestovan-league-member.service; do
  out=$(systemd-analyze verify --root="$root" "$unit" 2>&1) || fail "verify $unit: $out"
  [ -z "$out" ] || fail "verify $unit: $out"
done
for unit in kestovan-telnet.service kestovan-league.service kestovan-league-member.service; do
  report=$(systemd-analyze security --offline=yes --root="$root" --no-pager "$unit" 2>&1) ||
    fail "security $unit: $report"
  overall=$(grep 'Overall exposure level' <<<"$report") || fail "security $unit: no overall level: $report"
  echo "$overall"
  grep -Eq ' (OK|SAFE|PERFECT)( |$)' <<<"$overall" || fail "$unit is rated worse than OK: $overall"
done
echo "ok: ${units[*]} and a member's league unit verify clean and rate OK or better"
