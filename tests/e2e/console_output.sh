#!/usr/bin/env bash
# keyword-updater.exe writing to a real console and to a pipe under Wine:
# a console shows every character of a non-ASCII path and keyword list
# (the tool hands it UTF-16), its output code page is the one the user had
# before the run, and a pipe or file gets the same text as UTF-8 bytes.
# The console is one that console_driver.exe makes (AllocConsole) inside a
# private Xvfb: Wine gives a console a screen only with a display.
# Usage: console_output.sh keyword-updater.exe console_driver.exe WORK_PARENT
set -uo pipefail
tool="$1"
driver="$2"
# shellcheck source=tests/e2e/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
session_start --display "$3" console-output

folder="$work/Préférences ✓ Ωμέγα"
mkdir -p "$folder"
file="$folder/PureBasic.prefs"
printf '\xef\xbb\xbf[Indentation]\r\nNbKeywords = 2\r\nKeyword_0 = K\xc3\xa4se\xce\xa9\r\nBefore_0 = 0\r\nAfter_0 = 1\r\nKeyword_1 = \xd0\x9a\xd0\xbe\xd0\xbd\xd0\xb5\xd1\x86\r\nBefore_1 = -1\r\nAfter_1 = 0\r\n' >"$file"
listed=$'KäseΩ 0 1\nКонец -1 0'
missing="$(kwu_winpath "$folder/missing.prefs")"
# (Its blanks have the tool's lines quote it: '...'.)

# in_console CODE-PAGE ARGUMENTS...: the driver's report in $work/result.
in_console() {
  local code_page="$1"
  shift
  rm -f "$work/result"
  timeout -k 5 90 wine "$driver" "$(kwu_winpath "$work/result")" "$code_page" \
    "$(kwu_winpath "$tool")" "$@" >"$work/driver.log" 2>&1 </dev/null
  local code=$?
  if [ "$code" -ne 0 ] || [ ! -f "$work/result" ]; then
    echo "    console_driver failed (exit $code):"
    sed 's/^/    | /' "$work/driver.log" "$work/result" 2>/dev/null
    return 1
  fi
}

# expect_result EXIT CODE-PAGE SCREEN: the report says so exactly.
expect_result() {
  local expected
  expected="$(printf 'exit %s\ncode page before %s after %s\n%s' "$1" "$2" "$2" "$3")"
  if [ "$(cat "$work/result")" = "$expected" ]; then
    return 0
  fi
  echo "    expected:"
  printf '%s\n' "$expected" | sed 's/^/    | /'
  echo "    got:"
  sed 's/^/    | /' "$work/result"
  return 1
}

console_list() {
  in_console "$1" --list "$(kwu_winpath "$file")" && expect_result 0 "$1" "$listed"
}
console_missing() {
  in_console 850 "$missing" &&
    expect_result 2 850 "keyword-updater: '$missing': no such file"
}
# What the console is given through WriteConsoleW is quoted as on a pipe:
# an escape sequence, a C1 control and a bidirectional control in an
# argument never reach the screen as they are.
console_quoted() {
  local argument expected
  argument="--a$(printf '\033]0;x\302\233\342\200\256')z"
  expected="keyword-updater: unknown option '--a'\$'\\033'']0;x'\$'\\302\\233\\342\\200\\256''z'
Try 'keyword-updater --help'."
  in_console 850 "$argument" && expect_result 2 850 "$expected"
}
# A pipe or a file gets the lines with CR LF.
pipe_list() {
  timeout -k 5 60 wine "$tool" --list "$(kwu_winpath "$file")" 2>"$work/err" </dev/null | cat >"$work/out"
  [ "${PIPESTATUS[0]}" -eq 0 ] && cmp -s "$work/out" <(printf '%s\r\n' "${listed%%$'\n'*}" "${listed#*$'\n'}") &&
    [ ! -s "$work/err" ]
}
pipe_missing() {
  timeout -k 5 60 wine "$tool" "$missing" >"$work/out" 2>"$work/err" </dev/null
  [ $? -eq 2 ] && cmp -s "$work/err" <(printf '%s\r\n' "keyword-updater: '$missing': no such file") &&
    [ ! -s "$work/out" ]
}

check "console, code page 850: the list as it is stored, the code page kept" console_list 850
check "console, code page 437: the same" console_list 437
check "console: a non-ASCII path in the error line" console_missing
check "console: control characters in an argument quoted" console_quoted
check "pipe: the list as UTF-8 bytes, lines ending CR LF" pipe_list
check "file: a non-ASCII path in the error line as UTF-8 bytes, ending CR LF" pipe_missing
session_result
