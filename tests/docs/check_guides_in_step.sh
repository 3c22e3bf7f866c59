#!/usr/bin/env bash
# Checks that the Japanese documents keep step with the English ones, and that the user guides
# describe every setting the driver reads.
#   check_guides_in_step.sh [ROOT]     (ROOT: the source tree, by default this script's)
# - Each pair (docs/user-guide.md and docs/user-guide.ja.md, docs/behaviour.md and its .ja.md,
#   dist/INSTALL-linux.md and its .ja.md) has the same sections in the same order: every "##" or
#   "###" heading sits right under an anchor line <a id="..."></a>, and both files have the same
#   anchors. Headings differ by language, the anchors do not.
# - Each key the driver reads (the L"KEY" literals of settings/driver_settings.cpp) has a row in the
#   settings table of both user guides, with the same default in both, and a line in the sample
#   INI; a row for a key the driver does not read fails too.
# - The sample INI is plain ASCII, and its first line names both user guides.
# Prints every discrepancy, naming the file, and exits 1 when there is any.
set -uo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root" || exit 2

failures=0
fail() {
  echo "guides out of step: $*" >&2
  failures=$((failures + 1))
}

# The anchors of a file's headings in order; a heading without its anchor is reported.
anchors() {
  awk '
    /^ *```/ { fence = !fence }
    !fence && /^###? / {
      if (previous ~ /^<a id="[^"]+"><\/a>$/) {
        id = previous
        sub(/^<a id="/, "", id)
        sub(/"><\/a>$/, "", id)
        print id
      } else {
        print "MISSING-ANCHOR " FNR ": " $0
      }
    }
    { previous = $0 }
  ' "$1"
}

# check_pair ENGLISH JAPANESE [ENGLISH_NAME JAPANESE_NAME]: the names are those the files carry in
# the packages, by which each names the other within its first lines.
check_pair() {
  local english=$1 japanese=$2 english_name=${3:-${1##*/}} japanese_name=${4:-${2##*/}}
  for file in "$english" "$japanese"; do
    if [ ! -f "$file" ]; then
      fail "$file does not exist"
      return
    fi
  done
  local en_ids ja_ids
  en_ids=$(anchors "$english")
  ja_ids=$(anchors "$japanese")
  for pair in "$english:$en_ids" "$japanese:$ja_ids"; do
    local file=${pair%%:*}
    while IFS= read -r line; do
      case $line in
        "MISSING-ANCHOR "*) fail "$file: heading without an anchor line <a id=\"...\"></a> above it (line ${line#MISSING-ANCHOR })" ;;
      esac
    done <<<"${pair#*:}"
  done
  en_ids=$(grep -v '^MISSING-ANCHOR ' <<<"$en_ids")
  ja_ids=$(grep -v '^MISSING-ANCHOR ' <<<"$ja_ids")
  while IFS= read -r id; do
    [ -n "$id" ] || continue
    grep -qxF -- "$id" <<<"$ja_ids" || fail "$japanese lacks the section \"$id\" of $english"
  done <<<"$en_ids"
  while IFS= read -r id; do
    [ -n "$id" ] || continue
    grep -qxF -- "$id" <<<"$en_ids" || fail "$english lacks the section \"$id\" of $japanese"
  done <<<"$ja_ids"
  if [ "$(sort <<<"$en_ids")" = "$(sort <<<"$ja_ids")" ] && [ "$en_ids" != "$ja_ids" ]; then
    fail "$english and $japanese have their sections in another order:" \
      "$(paste -sd' ' <<<"$en_ids") / $(paste -sd' ' <<<"$ja_ids")"
  fi
  head -n 5 "$english" | grep -qF "$japanese_name" || fail "$english does not name $japanese_name at its top"
  head -n 5 "$japanese" | grep -qF "$english_name" || fail "$japanese does not name $english_name at its top"
}

check_pair docs/user-guide.md docs/user-guide.ja.md
check_pair docs/behaviour.md docs/behaviour.ja.md
check_pair dist/INSTALL-linux.md dist/INSTALL-linux.ja.md INSTALL.md INSTALL.ja.md

settings_source=settings/driver_settings.cpp
keys=$(grep -o 'L"[A-Z][A-Z0-9_]*"' "$settings_source" | sed 's/^L"//; s/"$//' | sort -u)
if [ -z "$keys" ]; then
  fail "no setting keys found in $settings_source (the L\"KEY\" literals it reads)"
fi

# "key default" for each row of a settings table: | `KEY` | `default` | ... |
setting_rows() {
  awk -F'|' '/^\| `[A-Z][A-Z0-9_]*` \|/ {
    key = $2; value = $3
    gsub(/[ `]/, "", key); gsub(/^ +| +$/, "", value)
    print key "\t" value
  }' "$1"
}

en_rows=$(setting_rows docs/user-guide.md)
ja_rows=$(setting_rows docs/user-guide.ja.md 2>/dev/null)
for guide in docs/user-guide.md docs/user-guide.ja.md; do
  if [ "$guide" = docs/user-guide.md ]; then rows=$en_rows; else rows=$ja_rows; fi
  for key in $keys; do
    grep -q "^$key"$'\t' <<<"$rows" ||
      fail "$guide has no row for the setting $key in its settings table ($settings_source reads it)"
  done
  while IFS=$'\t' read -r key _; do
    [ -n "$key" ] || continue
    grep -qxF -- "$key" <<<"$keys" || fail "$guide has a row for $key, which $settings_source does not read"
  done <<<"$rows"
done
for key in $keys; do
  en_default=$(awk -F'\t' -v k="$key" '$1 == k { print $2 }' <<<"$en_rows")
  ja_default=$(awk -F'\t' -v k="$key" '$1 == k { print $2 }' <<<"$ja_rows")
  if [ -n "$en_default" ] && [ -n "$ja_default" ] && [ "$en_default" != "$ja_default" ]; then
    fail "the default of $key differs: docs/user-guide.md says $en_default, docs/user-guide.ja.md says $ja_default"
  fi
  grep -q "^$key=" dist/BonDriver_Zuberan.ini || fail "dist/BonDriver_Zuberan.ini has no line $key=..."
done

# The driver reads the sample in the system's code page on Windows: any byte outside ASCII could
# change what it reads.
sample=dist/BonDriver_Zuberan.ini
LC_ALL=C grep -qn $'[^\t\r -~]' "$sample" &&
  fail "$sample is not plain ASCII: line $(LC_ALL=C grep -n $'[^\t\r -~]' "$sample" | head -n 1 | cut -d: -f1)"
for guide in user-guide.md user-guide.ja.md; do
  head -n 1 "$sample" | grep -qF "$guide" || fail "the first line of $sample does not name $guide"
done

if [ "$failures" -gt 0 ]; then
  echo "discrepancies found: $failures" >&2
  exit 1
fi
echo "guides in step: $(wc -w <<<"$keys") setting keys, sections of $(ls docs/*.ja.md dist/*.ja.md | wc -l) Japanese documents"
