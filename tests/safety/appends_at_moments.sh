#!/usr/bin/env bash
# Another program appends a line, or changes in place the bytes where the
# tool's change begins, at each pause point of the tool's write
# (pause_at_moment: the bytes to replace checked, the blocks below the old
# end written, the growth written, the cut made, the read-back next), with
# and without a native reader holding the file open (natively that refuses
# the tool's write lease), for an update that grows the file and one that
# cuts it. Natively, or the Windows build under Wine with a native program
# playing the other one (the sharing mode keeps Windows programs out, not
# native ones). Each run must end as:
#   append: exit 0 with the update followed by the line, or exit 3,
#     "nothing was written", the original followed by the line;
#   change: exit 3 "nothing was written" with the original changed, exit 3
#     "check the file" with the whole update changed, or exit 0 with the
#     update changed after it; at "checked" (after the last look, before
#     the write of those bytes) the change may also be written over with
#     exit 0: the window an in-place rewrite keeps, counted and shown.
# Usage: appends_at_moments.sh native|wine PAUSE_AT_MOMENT FIXTURES WORK_PARENT
set -uo pipefail
mode="$1"
pauser="$2"
fixtures="$3"
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "$mode" = wine ]; then
  # shellcheck source=tests/e2e/wine_session.sh
  source "$safety_dir/../e2e/wine_session.sh"
  session_start "$4" appends-at-moments
else
  mkdir -p "$4"
  work="$(mktemp -d "$4/appends-at-moments.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
export LC_ALL=C
line=$'[Appended]\r\nKey = 1\r\n'

# Two updates: realistic.prefs grows; its update with padded spaces cut
# back to normal form shrinks.
cp "$fixtures/merge/realistic.prefs" "$work/grows.prefs"
cp "$fixtures/merge/realistic.expected" "$work/grows.expected"
sed -e 's/^Before_0 = 0\r$/Before_0        =          0\r/' \
  -e 's/^After_0 = 1\r$/After_0             =             1      \r/' \
  "$fixtures/merge/realistic.expected" >"$work/shrinks.prefs"
cp "$fixtures/merge/realistic.expected" "$work/shrinks.expected"
cmp -s "$work/shrinks.prefs" "$work/shrinks.expected" && {
  echo "FAILED: the shrinking original is the update"
  exit 1
}

# change FILE OFFSET: ten bytes overwritten in place, the size kept.
change() {
  printf XXXXXXXXXX | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

failures=0
overwritten=0
runs=0
declare -A outcomes
for update in grows shrinks; do
  # Where the tool's change begins: the first byte that differs.
  first="$(cmp "$work/$update.prefs" "$work/$update.expected" | sed -n 's/.* \(byte\|char\) \([0-9]*\),.*/\2/p')"
  [ -n "$first" ] || {
    echo "FAILED: no first difference in $update"
    exit 1
  }
  offset=$((first - 1))
  for moment in checked below grown cut flushed; do
    [ "$update" = grows ] && [ "$moment" = cut ] && continue
    for deed in appends changes; do
      for holder in none reader; do
        runs=$((runs + 1))
        name="$update, $moment, $deed, $holder"
        file="$work/run-$runs.prefs"
        cp "$work/$update.prefs" "$file"
        # What the deed leaves on the original and on the update.
        cp "$work/$update.prefs" "$work/kept-original"
        cp "$work/$update.expected" "$work/kept-update"
        if [ "$deed" = appends ]; then
          printf '%s' "$line" >>"$work/kept-original"
          printf '%s' "$line" >>"$work/kept-update"
        else
          change "$work/kept-original" "$offset"
          change "$work/kept-update" "$offset"
        fi
        reader=""
        if [ "$holder" = reader ]; then
          sleep 600 <"$file" &
          reader=$!
        fi
        if [ "$mode" = wine ]; then
          wine "$pauser" "$moment" "$(kwu_winpath "$file")" >"$work/out" 2>"$work/err" </dev/null &
        else
          "$pauser" "$moment" "$file" >"$work/out" 2>"$work/err" </dev/null &
        fi
        paused_run=$!
        # Waits for the tool to reach the moment (or end without it).
        while [ ! -e "$file.paused" ] && kill -0 "$paused_run" 2>/dev/null; do
          sleep 0.01
        done
        if [ -e "$file.paused" ]; then
          if [ "$deed" = appends ]; then
            printf '%s' "$line" >>"$file" &
          else
            change "$file" "$offset" &
          fi
          deed_run=$!
          # Natively with no reader the tool holds a write lease, which the
          # deed's open waits for: it is done once the tool lets go.
          if [ "$mode" = wine ] || [ "$holder" = reader ]; then
            wait "$deed_run"
          fi
          : >"$file.go"
          wait "$deed_run"
        fi
        wait "$paused_run"
        pause_code=$?
        [ -n "$reader" ] && kill "$reader" && wait "$reader" 2>/dev/null
        code="$(sed -n 's/^exit //p' "$work/out" | tr -d '\r')"
        if [ "$pause_code" -ne 0 ] || [ -z "$code" ]; then
          echo "FAILED $name: pause_at_moment exit $pause_code:"
          sed 's/^/    /' "$work/err"
          failures=$((failures + 1))
          continue
        fi
        outcome=""
        if [ "$code" -eq 0 ] && cmp -s "$file" "$work/kept-update"; then
          outcome="exit 0, the update with the deed kept"
        elif [ "$code" -eq 3 ] && grep -q 'nothing was written' "$work/err" &&
          cmp -s "$file" "$work/kept-original"; then
          outcome="exit 3 nothing was written, the original with the deed kept"
        elif [ "$deed" = changes ] && [ "$code" -eq 3 ] &&
          grep -q 'another program wrote the file while it was being updated; check the file' "$work/err" &&
          cmp -s "$file" "$work/kept-update"; then
          outcome="exit 3 check the file, the whole update with the change on it"
        elif [ "$deed" = changes ] && [ "$moment" = checked ] && [ "$code" -eq 0 ] &&
          cmp -s "$file" "$work/$update.expected"; then
          outcome="exit 0, the change written over (after the last look)"
          overwritten=$((overwritten + 1))
          echo "written over: $name"
        else
          echo "FAILED $name: exit $code, and the file is none of what it may be:"
          sed 's/^/    /' "$work/err"
          cmp "$file" "$work/kept-update" | sed 's/^/    /'
          failures=$((failures + 1))
          continue
        fi
        outcomes["$outcome"]=$((${outcomes["$outcome"]:-0} + 1))
        echo "ok $name: $outcome"
      done
    done
  done
done
echo
echo "summary ($mode): $runs runs"
for outcome in "${!outcomes[@]}"; do
  echo "  ${outcomes[$outcome]} $outcome"
done
echo "  $overwritten written over, $failures failed"
[ "$failures" -eq 0 ]
