#!/usr/bin/env bash
# The native keyword-updater binary on real files, one case per exit code.
# Usage: end_to_end.sh PATH-TO-keyword-updater FIXTURES-DIR
set -uo pipefail
tool="$1"
fixtures="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
passes=0

check() {  # check NAME CONDITION...
  local name="$1"
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
  fi
}

# run EXPECTED-CODE ARGS...: runs the tool, keeps its streams in $work.
run() {
  local expected="$1"
  shift
  run_command "$expected" "$tool" "$@"
}

# run_command EXPECTED-CODE COMMAND...: the same for any command line.
run_command() {
  local expected="$1"
  shift
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "exit code $code, expected $expected for: $*"
    cat "$work/err"
    return 1
  fi
}

same() { cmp -s "$1" "$2"; }

# 0: a realistic file is updated to the expected bytes.
cp "$fixtures/merge/realistic.prefs" "$work/real.prefs"
check "updates the file" run 0 "$work/real.prefs"
check "updated bytes" same "$work/real.prefs" "$fixtures/merge/realistic.expected"
check "success text on stdout" grep -qx "28 Indentation-Keys have been added to your Preference-File." "$work/out"
check "title first" bash -c "head -1 '$work/out' | grep -qx 'PureBasic Preference-File Updated'"
check "nothing on stderr" test ! -s "$work/err"

# 1: a damaged list is reported on stderr and the file left alone.
printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n' >"$work/bad.prefs"
cp "$work/bad.prefs" "$work/bad.orig"
check "damaged list" run 1 "$work/bad.prefs"
check "damaged list text" grep -qx "Suspicious Data found while trying to read Keyword:11010Maybe wrong Preference-File Version." "$work/err"
check "damaged list untouched" same "$work/bad.prefs" "$work/bad.orig"
printf '[Other]\nx = 1\n' >"$work/none.prefs"
check "no keywords" run 1 "$work/none.prefs"
check "no keywords text" grep -qx "No Keywords found.10Maybe wrong Preference-File Version." "$work/err"

# 2: paths that are no preference file.
: >"$work/empty.prefs"
mkdir "$work/folder"
for target in "$work/missing.prefs" "$work/folder" "$work/empty.prefs"; do
  check "refused: $target" run 2 "$target"
  check "names the path: $target" grep -qF "$target" "$work/err"
done
check "empty file stays empty" test ! -s "$work/empty.prefs"
check "bad option" run 2 --frobnicate

# 3: a file the user may not write. Root may write anything, so the tool
# runs as an unprivileged user when we are root.
cp "$fixtures/merge/realistic.prefs" "$work/locked.prefs"
chmod 444 "$work/locked.prefs"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_user=()
fi
check "read-only file" run_command 3 "${as_user[@]}" "$tool" "$work/locked.prefs"
check "read-only untouched" same "$work/locked.prefs" "$fixtures/merge/realistic.prefs"
check "read-only says why" grep -q "reading" "$work/err"
check "no success claim" test ! -s "$work/out"

# A non-ASCII path.
mkdir -p "$work/Ünïcödé 日本"
cp "$fixtures/merge/realistic.prefs" "$work/Ünïcödé 日本/Préférences.prefs"
check "non-ASCII path" run 0 "$work/Ünïcödé 日本/Préférences.prefs"
check "non-ASCII path updated" same "$work/Ünïcödé 日本/Préférences.prefs" "$fixtures/merge/realistic.expected"

# --dry-run reports and writes nothing.
cp "$fixtures/merge/realistic.prefs" "$work/dry.prefs"
check "dry run" run 0 --dry-run "$work/dry.prefs"
check "dry run untouched" same "$work/dry.prefs" "$fixtures/merge/realistic.prefs"
check "dry run lists" grep -qx "EndVBox__ -1 0" "$work/out"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
