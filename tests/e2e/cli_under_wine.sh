#!/usr/bin/env bash
# keyword-updater.exe under Wine on real files, one case per exit code, and
# a path outside ASCII; its streams and the files' bytes are checked.
# Usage: cli_under_wine.sh keyword-updater.exe hold_open.exe FIXTURES WORK_PARENT
set -uo pipefail
tool="$1"
hold_open="$2"
fixtures="$3"
# shellcheck source=tests/e2e/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
session_start "$4" cli-under-wine
win() { kwu_winpath "$1"; }

# run EXPECTED-CODE PROGRAM ARGUMENTS...: streams land in $work/out, $work/err.
run() {
  local expected="$1"
  shift
  timeout -k 5 60 wine "$@" >"$work/out" 2>"$work/err" </dev/null
  local code=$?
  if [ "$code" -eq "$expected" ]; then
    return 0
  fi
  echo "    exit code $code, expected $expected; stderr:"
  sed 's/^/    /' "$work/err"
  return 1
}
stdout_is() { printf '%b' "$1" | cmp -s - "$work/out"; }
stderr_is() { printf '%b' "$1" | cmp -s - "$work/err"; }
stderr_has() { grep -qF -- "$1" "$work/err"; }
empty() { [ ! -s "$1" ]; }

updated='PureBasic Preference-File Updated\n28 Indentation-Keys have been added to your Preference-File.\n\nYou have to close the IDE BEFORE you start this program to make these changes permanent.\n'

# 0: a realistic file in a folder whose name is not ASCII.
foreign="$work/Ünïcödé 日本"
mkdir -p "$foreign"
cp "$fixtures/merge/realistic.prefs" "$foreign/PureBasic.prefs"
check "0: non-ASCII path updated" run 0 "$tool" "$(win "$foreign/PureBasic.prefs")"
check "0: outcome on stdout" stdout_is "$updated"
check "0: nothing on stderr" empty "$work/err"
check "0: expected bytes" same_bytes "$foreign/PureBasic.prefs" "$fixtures/merge/realistic.expected"

# 0 with --dry-run: the outcome and the list, the file left alone.
cp "$fixtures/merge/realistic.prefs" "$work/dry.prefs"
check "0: dry run" run 0 "$tool" --dry-run "$(win "$work/dry.prefs")"
check "0: dry run lists Dialogs__ first" grep -qx 'Dialogs__ 0 1' "$work/out"
check "0: dry run lists 28 keywords" test "$(grep -cE '^[A-Za-z_]+__ -?[0-9]+ -?[0-9]+$' "$work/out")" -eq 28
check "0: dry run leaves the file" same_bytes "$work/dry.prefs" "$fixtures/merge/realistic.prefs"

# 1: the two damaged-list errors, file untouched.
printf '[Other]\r\nKey = 1\r\n' >"$work/none.prefs"
cp "$work/none.prefs" "$work/none.orig"
check "1: no keywords" run 1 "$tool" "$(win "$work/none.prefs")"
check "1: no keywords text" stderr_is 'ERROR\nNo Keywords found.10Maybe wrong Preference-File Version.\n'
check "1: nothing on stdout" empty "$work/out"
check "1: file untouched" same_bytes "$work/none.prefs" "$work/none.orig"
printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\nKeyword_1 = EndIf\n' >"$foreign/bad.prefs"
cp "$foreign/bad.prefs" "$work/bad.orig"
check "1: suspicious data" run 1 "$tool" "$(win "$foreign/bad.prefs")"
check "1: suspicious data text" stderr_is 'ERROR\nSuspicious Data found while trying to read Keyword:11010Maybe wrong Preference-File Version.\n'
check "1: file untouched" same_bytes "$foreign/bad.prefs" "$work/bad.orig"

# 2: no usable file at the path; the message names the path as given.
: >"$work/empty.prefs"
mkdir -p "$work/folder"
for case in "missing.prefs|no such file" "folder|is a folder" "empty.prefs|is empty" \
  "Ünïcödé 日本/nothing.prefs|no such file"; do
  name="${case%%|*}"
  reason="${case#*|}"
  path="$(win "$work/$name")"
  check "2: $name refused" run 2 "$tool" "$path"
  check "2: $name named with its reason" stderr_has "keyword-updater: $path: $reason"
done
check "2: empty file stays empty" empty "$work/empty.prefs"
check "2: unknown option" run 2 "$tool" --frobnicate
check "2: unknown option named" stderr_has "unknown option --frobnicate"

# 3: held open for writing by another program: read-only, nothing written.
cp "$fixtures/merge/realistic.prefs" "$foreign/held.prefs"
check "3: held open" run 3 "$hold_open" "$(win "$foreign/held.prefs")" "$(win "$tool")" \
  "$(win "$foreign/held.prefs")"
check "3: says it can only be read" stderr_has "$(win "$foreign/held.prefs"): can only be opened for reading"
check "3: nothing on stdout" empty "$work/out"
check "3: file untouched" same_bytes "$foreign/held.prefs" "$fixtures/merge/realistic.prefs"

session_result
