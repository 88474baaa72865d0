#!/usr/bin/env bash
# File names whose bytes are not valid UTF-8 reach the file they name, byte
# for byte, with the native tool: never a neighbour whose name is what a
# lossy conversion would make of them, and never "no such file".
# Usage: native_names.sh TOOL FIXTURES WORK_PARENT
set -uo pipefail
export LC_ALL=C.UTF-8
tool="$1"
fixtures="$2"
mkdir -p "$3"
work="$(mktemp -d "$3/native-names.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

orig="$fixtures/merge/realistic.prefs"
expected="$fixtures/merge/realistic.expected"
printf '[Other]\r\nLookalike = 1\r\n' >"$work/lookalike.orig"

# name, and whether a look-alike (the same name with U+FFFD for each bad
# byte) lies beside it
cases=(
  $'x\xff.prefs' yes
  $'x\xfe.prefs' no
  $'caf\xe9.prefs' yes
  $'\xed\xa0\x80.prefs' no
  $'cut\xe6\x97.prefs' no
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  name="${cases[i]}"
  shown="$(printf '%s' "$name" | od -An -c | tr -s ' ')"
  rm -rf "$work/case" && mkdir "$work/case"
  cp "$orig" "$work/case/$name"
  if [ "${cases[i + 1]}" = yes ]; then
    # What a lossy decoding of the bytes would name.
    lookalike="$(printf '%s' "$name" | python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode("utf-8", "replace").encode())')"
    cp "$work/lookalike.orig" "$work/case/$lookalike"
  fi
  "$tool" "$work/case/$name" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" -eq 0 ] || { fail "$shown: exit $code"; sed 's/^/    /' "$work/err"; }
  cmp -s "$work/case/$name" "$expected" || fail "$shown: the file is not the update"
  if [ "${cases[i + 1]}" = yes ]; then
    cmp -s "$work/case/$lookalike" "$work/lookalike.orig" || fail "$shown: the look-alike was changed"
  fi
done

# A folder whose name is not UTF-8 either.
folder=$'folder\x80\xc0'
mkdir -p "$work/$folder"
cp "$orig" "$work/$folder/PureBasic.prefs"
"$tool" "$work/$folder/PureBasic.prefs" >"$work/out" 2>"$work/err" || fail "folder: exit $?"
cmp -s "$work/$folder/PureBasic.prefs" "$expected" || fail "folder: the file is not the update"

# A failure line names the path by its own bytes, the one that is not
# UTF-8 quoted as a shell takes it back (the rest as the user typed it).
bad=$'x\xff.prefs'
printf '[Other]\r\nk = 1\r\n' >"$work/$bad"
"$tool" "$work/$bad" >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "message: exit $code"
head -n 1 "$work/err" | grep -qF "keyword-updater: '$work/x'\$'\\377''.prefs': " ||
  fail "message: the path is not shown by its bytes: $(head -n 1 "$work/err" | od -An -c | tr -s ' ')"

[ "$failures" -eq 0 ] && echo "every name reached its own file" && exit 0
exit 1
