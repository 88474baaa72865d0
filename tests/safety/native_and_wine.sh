#!/usr/bin/env bash
# A native instance and a Windows instance under Wine on one file.
#
# At exact moments: the native instance is held at a pause point of its
# rewrite (hold_at_moment) while the Windows tool opens the file. Where the
# native one lets go once the Windows tool's open has met its lease, the
# Windows tool must have waited and then gone ahead (exit 0, the file the
# full update, found up to date); where it holds on until the Windows tool
# ends, the Windows tool must end after its wait, exit 3 "held by another
# program", having written nothing. Never exit 2.
#
# At random moments: started together and staggered, each way round
# (two_instances.sh), which asserts only what holds at every moment and
# prints how often each outcome came.
# Usage: native_and_wine.sh NATIVE-TOOL NATIVE-HOLDER WINDOWS-TOOL FIXTURES WORK_PARENT
# Exit 77 (skipped) when the native build has not been made.
set -uo pipefail
native="$1"
holder="$2"
windows="$3"
fixtures="$4"
for program in "$native" "$holder"; do
  if [ ! -x "$program" ]; then
    echo "SKIPPED: no native program at $program (build the native preset first)"
    exit 77
  fi
done
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/wine_session.sh
source "$safety_dir/../e2e/wine_session.sh"
session_start "$5" native-and-wine
export LC_ALL=C

cp "$fixtures/merge/realistic.prefs" "$work/original.prefs"
cp "$fixtures/merge/realistic.expected" "$work/expected.prefs"
file="$work/PureBasic.prefs"

# held MOMENT UNTIL: one run; what hold_at_moment and the Windows tool did.
held() {
  local moment="$1" until="$2"
  cp "$work/original.prefs" "$file"
  timeout -k 5 200 "$holder" "$moment" "$until" "$file" -- \
    wine "$windows" "$(kwu_winpath "$file")" >"$work/summary" 2>"$work/err" </dev/null
  local code=$?
  # The last line is hold_at_moment's; the Windows tool's report is above.
  echo "    $(tail -n 1 "$work/summary")"
  if [ "$code" -ne 0 ]; then
    echo "    hold_at_moment exit $code:"
    sed 's/^/      /' "$work/err"
    return 1
  fi
  read -r _ native_code _ other_code _ other_seconds < <(tail -n 1 "$work/summary")
  if ! cmp -s "$file" "$work/expected.prefs"; then
    echo "    the file is not the full update"
    return 1
  fi
  [ "$native_code" -eq 0 ] || {
    sed 's/^/      /' "$work/err"
    return 1
  }
}

# The Windows tool's open meets the lease; the native instance lets go.
waits_then_goes_ahead() {
  held "$1" refused || return 1
  [ "$other_code" -eq 0 ] || {
    echo "    the Windows tool ended $other_code, not 0:"
    sed 's/^/      /' "$work/err"
    return 1
  }
  # Only the line that says the wait began.
  ! grep '^keyword-updater:' "$work/err" | grep -qv ': waiting for another program to let go of ' || {
    echo "    a failure reported:"
    sed 's/^/      /' "$work/err"
    return 1
  }
}

# The native instance holds on until the Windows tool has ended.
waits_then_gives_up() {
  held "$1" exit || return 1
  [ "$other_code" -eq 3 ] || {
    echo "    the Windows tool ended $other_code, not 3"
    return 1
  }
  grep -q "is held by another program, which has kept it for more than 10 seconds; nothing was changed" "$work/err" || {
    echo "    not the message of a wait that ran out:"
    sed 's/^/      /' "$work/err"
    return 1
  }
  # Its own wait of 10 s, Wine's start-up on top; generous bounds.
  awk -v t="$other_seconds" 'BEGIN { exit !(t >= 9.5 && t < 30) }' || {
    echo "    the Windows tool took $other_seconds s"
    return 1
  }
}

for moment in locked checked cut flushed; do
  check "native held at '$moment', let go when the Windows tool's open meets its lease: the Windows tool waits, then exit 0" \
    waits_then_goes_ahead "$moment"
done
check "native held at 'locked' until the Windows tool ends: exit 3 after its wait, nothing written by it" \
  waits_then_gives_up locked

check "native first, Wine second, at random moments" \
  "$safety_dir/two_instances.sh" "$native" "wine $windows" "$fixtures" "$work" 20 wine-second
check "Wine first, native second, at random moments" \
  "$safety_dir/two_instances.sh" "wine $windows" "$native" "$fixtures" "$work" 20 wine-first
[ "$failures" -eq 0 ]
