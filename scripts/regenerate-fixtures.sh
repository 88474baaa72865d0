#!/usr/bin/env bash
# Makes every test fixture that follows from the built-in keyword table
# again, after a change to document/keywords.cpp: the inputs that hold
# the whole table, the expected files a real run makes of each input, and
# what --diff shows of its inputs. Review the result with `git diff tests/`
# before committing it: every change there must be the one the table change
# means.
# Usage: scripts/regenerate-fixtures.sh   (builds the native tool first)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
cmake --preset native >/dev/null
cmake --build --preset native --target keyword-updater >/dev/null
tool="$repo/build/native/app/keyword-updater"
# shellcheck source=tests/support/keyword_table.sh
source tests/support/keyword_table.sh

# Every table keyword in letter case $2 of a cycle (upper, lower, as in the
# table): the merge must find each one whatever its case.
cased() {
  case $(($2 % 3)) in
    0) tr '[:lower:]' '[:upper:]' <<<"$1" ;;
    1) tr '[:upper:]' '[:lower:]' <<<"$1" ;;
    2) printf '%s\n' "$1" ;;
  esac
}

# The fuzz seeds: the whole table, levels 0, the first four in another case.
all_table() {
  local index=0 keyword word
  printf '[Indentation]\nNbKeywords = %d\n' "$(table_count "$repo")"
  while read -r keyword _ _; do
    word="$keyword"
    [ "$index" -lt 4 ] && word="$(cased "$keyword" $((index % 2)))"
    printf 'Keyword_%d = %s\nBefore_%d = 0\nAfter_%d = 0\n' "$index" "$word" "$index" "$index"
    index=$((index + 1))
  done < <(table_keywords "$repo")
}
all_table >tests/fuzz/corpus/format/all_table
cp tests/fuzz/corpus/format/all_table tests/fuzz/corpus/merge/all_table

# The GUI's "nothing to add" file: two keywords of the user's, then the whole
# table in varied letter case and spacing, between two other groups.
all_present() {
  local index=2 keyword before after
  printf '; every keyword is there already, some in another letter case\n'
  printf '[Global]\nVersion=5.73\n[Indentation]\nMode=2\nNbKeywords=%d\n' $(($(table_count "$repo") + 2))
  printf 'Keyword_0=If\nBefore_0=0\nAfter_0=1\nKeyword_1=EndIf\nBefore_1=-1\nAfter_1=0\n'
  while read -r keyword before after; do
    printf 'Keyword_%d=%s\nBefore_%d  =  %s\nAfter_%d=%s\n' "$index" \
      "$(cased "$keyword" $((index - 2)))" "$index" "$before" "$index" "$after"
    index=$((index + 1))
  done < <(table_keywords "$repo")
  printf '[Shortcuts]\nCompile=116\n'
}
all_present >tests/e2e/fixtures/all_present.prefs

# What a real run writes, for every input that has an expected file.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for expected in tests/fixtures/merge/*.expected tests/e2e/fixtures/*.expected; do
  cp "${expected%.expected}.prefs" "$work/file.prefs"
  "$tool" -q "$work/file.prefs"
  cp "$work/file.prefs" "$expected"
done
# The LF file --diff is shown on: what a real run makes of the realistic
# file, its lines ending in LF and a blank line before [Editor]. Then what
# --diff shows of each input that has a .diff file, read from "-".
sed 's/\r$//' tests/fixtures/merge/realistic.expected | sed 's/^\[Editor\]$/\n[Editor]/' \
  >tests/fixtures/diff/lf.prefs
for expected in tests/fixtures/diff/*.diff; do
  "$tool" --diff - <"${expected%.diff}.prefs" >"$expected"
done
git status --short tests/
