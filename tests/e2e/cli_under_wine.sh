#!/usr/bin/env bash
# keyword-updater.exe under Wine on real files: the cases it shares with the
# native tool (tests/cli/cli_cases.sh); a file held open for writing by
# another program stands for one that can be opened only for reading.
# Usage: cli_under_wine.sh keyword-updater.exe hold_open.exe FIXTURES WORK_PARENT
set -uo pipefail
tool="$1"
hold_open="$2"
fixtures="$3"
kwu_platform=windows
# shellcheck source=tests/e2e/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
session_start "$4" cli-under-wine

# The tool's own text ends every line with CR LF in a file; the shared
# checks read it with "\n" alone, so the CRs go once each line is seen to
# have one. False, with the text, when a line lacks it.
crlf_lines() {
  if LC_ALL=C grep -q $'[^\r]$\\|^$' "$1"; then
    echo "    a line of std${1##*/} does not end in CR LF:"
    cat -A "$1" | head -n 5 | sed 's/^/    | /'
    return 1
  fi
  sed -i $'s/\r$//' "$1"
}

# run_wine CODE PROGRAM ARGUMENTS...: streams land in $work/out, $work/err,
# as lines ending in "\n"; stdout exactly as written when $stdout_bytes is
# set (it holds the bytes of "-").
run_wine() {
  local expected="$1"
  shift
  timeout -k 5 60 wine "$@" >"$work/out" 2>"$work/err" <"${tool_input:-/dev/null}"
  local code=$?
  crlf_lines "$work/err" || return 1
  if [ -z "${stdout_bytes:-}" ]; then
    crlf_lines "$work/out" || return 1
  fi
  if [ "$code" -eq "$expected" ]; then
    return 0
  fi
  echo "    exit code $code, expected $expected; stderr:"
  sed 's/^/    | /' "$work/err"
  return 1
}

tool_run() {
  local expected="$1"
  shift
  run_wine "$expected" "$tool" "$@"
}
tool_path() { kwu_winpath "$1"; }
tool_exec() { timeout -k 5 60 wine "$tool" "$@" <"${tool_input:-/dev/null}"; }
# Held open for reading and writing by another program, as a running IDE
# holds it: the tool waits for it its 10 seconds, saying so as the wait
# begins (not with -q), then reads it only. The wait's line is checked
# and taken off stderr, which then holds what the native tool says of a
# file it may only read.
held_run() {
  local expected="$1" file="$2"
  shift 2
  run_wine "$expected" "$hold_open" "$(kwu_winpath "$file")" "$(kwu_winpath "$tool")" "$@" ||
    return 1
  if [[ " $* " == *" -q "* ]]; then
    ! grep -q 'waiting for another program' "$work/err" || {
      echo "    a wait's line with -q"
      return 1
    }
    return 0
  fi
  local wait_line
  wait_line="keyword-updater: waiting for another program to let go of $(shown_path "$(kwu_winpath "$file")"), up to 10 seconds"
  [ "$(head -n 1 "$work/err")" = "$wait_line" ] || {
    echo "    not the wait's line first:"
    sed 's/^/    | /' "$work/err"
    return 1
  }
  sed -i 1d "$work/err"
}

# shellcheck source=tests/cli/cli_cases.sh
source "$repo_root/tests/cli/cli_cases.sh"
cli_cases

# Windows leaves wildcards to the program: "*.prefs" names each preference
# file of the folder, one whose name has a space among them, and no other.
dir="$work/wildcard"
mkdir -p "$dir"
for name in a.prefs "b c.prefs" notes.txt; do
  cp "$fixtures/merge/realistic.prefs" "$dir/$name"
done
check "*.prefs: exit 0" tool_run 0 "$(tool_path "$dir")\\*.prefs"
check "*.prefs: a line for each of the two, and no more" test "$(wc -l <"$work/out")" -eq 2
for name in a.prefs "b c.prefs"; do
  check "*.prefs: the line of $name" grep -qxF "keyword-updater: $(shown_path "$(tool_path "$dir")\\$name"): $added" "$work/out"
done
check "*.prefs: a.prefs updated" bytes_are "$dir/a.prefs" "$fixtures/merge/realistic.expected"
check "*.prefs: b c.prefs updated" bytes_are "$dir/b c.prefs" "$fixtures/merge/realistic.expected"
check "*.prefs: notes.txt untouched" bytes_are "$dir/notes.txt" "$fixtures/merge/realistic.prefs"

session_result
