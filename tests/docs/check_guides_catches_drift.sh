#!/usr/bin/env bash
# Shows that check_guides_in_step.sh fails, naming the file and what is missing, for each kind of
# drift between the documents, the driver and the sample INI; and passes on an unchanged copy.
#   check_guides_catches_drift.sh ROOT
set -uo pipefail
root=$1
check=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check_guides_in_step.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/docs" "$scratch/tree/dist" "$scratch/tree/settings"
  cp "$root"/docs/user-guide.md "$root"/docs/user-guide.ja.md "$root"/docs/behaviour.md \
    "$root"/docs/behaviour.ja.md "$scratch/tree/docs/"
  cp "$root"/dist/INSTALL-linux.md "$root"/dist/INSTALL-linux.ja.md "$root"/dist/BonDriver_Zuberan.ini \
    "$scratch/tree/dist/"
  cp "$root"/settings/driver_settings.cpp "$scratch/tree/settings/"
}

failures=0
fresh_copy
if ! output=$(bash "$check" "$scratch/tree" 2>&1); then
  echo "FAIL: the unchanged copy is reported out of step:"
  echo "$output"
  failures=$((failures + 1))
fi

# drift NAME EXPECTED CHANGE: CHANGE, run in a fresh copy, must make the check fail with EXPECTED
# in its report.
drift() {
  local name=$1 expected=$2 change=$3 output
  fresh_copy
  (cd "$scratch/tree" && eval "$change")
  if output=$(bash "$check" "$scratch/tree" 2>&1); then
    echo "FAIL: $name: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL: $name: the report does not say \"$expected\":"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

drift 'key row removed from the Japanese guide' \
  'docs/user-guide.ja.md has no row for the setting CHANNEL_CACHE' \
  'sed -i "/^| \`CHANNEL_CACHE\` |/d" docs/user-guide.ja.md'
drift 'key the driver starts to read' \
  'docs/user-guide.md has no row for the setting TUNER_GROUP' \
  'echo "    s.tunerGroup = ReadInt(source, L\"TUNER_GROUP\");" >>settings/driver_settings.cpp'
drift 'key the driver no longer reads' \
  'docs/user-guide.ja.md has a row for DECODE_B25, which' \
  'sed -i "s/L\"DECODE_B25\"/L\"DECODE_ARIB\"/" settings/driver_settings.cpp'
drift 'default changed in one guide' \
  'the default of SERVER_PORT differs' \
  'sed -i "s/^| \`SERVER_PORT\` | \`8888\` |/| \`SERVER_PORT\` | \`40772\` |/" docs/user-guide.ja.md'
drift 'key missing from the sample INI' \
  'dist/BonDriver_Zuberan.ini has no line STALL_TIMEOUT' \
  'sed -i "/^STALL_TIMEOUT=/d" dist/BonDriver_Zuberan.ini'
drift 'section added to the English guide only' \
  'docs/user-guide.ja.md lacks the section "busy-tuners"' \
  'printf "\n<a id=\"busy-tuners\"></a>\n## Busy tuners\n" >>docs/user-guide.md'
drift 'section removed from the Japanese behaviour notes' \
  'docs/behaviour.ja.md lacks the section "bounded-waits"' \
  'sed -i "/^<a id=\"bounded-waits\"><\/a>\$/d" docs/behaviour.ja.md'
drift 'heading without its anchor' \
  'dist/INSTALL-linux.ja.md: heading without an anchor' \
  'printf "\n## 新しい節\n" >>dist/INSTALL-linux.ja.md'
drift 'sections in another order' \
  'have their sections in another order' \
  'sed -i "s/id=\"wake-on-lan\"/id=\"swap\"/; s/id=\"a-server-that-sleeps\"/id=\"wake-on-lan\"/; s/id=\"swap\"/id=\"a-server-that-sleeps\"/" docs/user-guide.ja.md'
drift 'link to the other language lost' \
  'docs/user-guide.ja.md does not name user-guide.md at its top' \
  'sed -i 3d docs/user-guide.ja.md'
drift 'Japanese comment in the sample INI' \
  'dist/BonDriver_Zuberan.ini is not plain ASCII: line 3' \
  'sed -i "3i ; 居間のパソコン" dist/BonDriver_Zuberan.ini'
drift 'guide no longer named by the sample INI' \
  'the first line of dist/BonDriver_Zuberan.ini does not name user-guide.ja.md' \
  'sed -i "1s/, user-guide.ja.md (Japanese)//" dist/BonDriver_Zuberan.ini'
exit $((failures > 0))
