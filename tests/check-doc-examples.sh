#!/usr/bin/env bash
# The examples the guides show are the files of examples/, word for word: each
# "<!-- include examples/NAME -->" line is followed by a fenced block holding exactly that
# file, and every file of examples/ is shown somewhere, so a guide and the files the package
# installs (and the tests run) cannot drift apart.
#   tests/check-doc-examples.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
status=0
shown=()
for doc in "$root"/README.md "$root"/docs/*.md; do
  while IFS= read -r name; do
    shown+=("$name")
    if [ ! -f "$root/$name" ]; then
      echo "${doc#"$root"/}: includes $name, which does not exist"; status=1; continue
    fi
    # The fenced block after the marker, without its fences.
    block=$(awk -v m="<!-- include $name -->" '
      $0 == m { found = 1; next }
      found == 1 && /^```/ { found = 2; next }
      found == 2 && /^```$/ { exit }
      found == 2 { print }' "$doc")
    if [ "$block" != "$(cat "$root/$name")" ]; then
      echo "${doc#"$root"/}: the block after the marker of $name differs from the file:"
      diff <(printf '%s\n' "$block") "$root/$name" | head -20 || true
      status=1
    fi
  done < <(sed -n 's/^<!-- include \(examples\/[^ ]*\) -->$/\1/p' "$doc")
done
for f in "$root"/examples/*; do
  name=examples/$(basename "$f")
  if ! printf '%s\n' "${shown[@]}" | grep -qx "$name"; then
    echo "$name is shown in no guide"; status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-doc-examples: every example shown matches its file"
exit "$status"
