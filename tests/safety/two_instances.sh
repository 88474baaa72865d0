#!/usr/bin/env bash
# Two instances of the tool on one file, started together and staggered.
# The final file must always be the full update, each keyword once; an
# instance that found the file held by the other waits for it, or exits 3
# having written nothing (read-only, or held for all of its wait); one that
# started after the other had finished finds the file up to date and
# leaves it untouched.
# Usage: two_instances.sh FIRST-TOOL SECOND-TOOL FIXTURES WORK_PARENT [SIZE_MB [PATH-STYLE]]
#   A tool may be a command line ("wine /path/to/tool.exe"); PATH-STYLE
#   "wine-first" or "wine-second" hands that tool the Windows form of the
#   path (Z: and backslashes).
set -uo pipefail
export LC_ALL=C
first_tool="$1"
second_tool="$2"
fixtures="$3"
mkdir -p "$4"
size_mb="${5:-20}"
style="${6:-native}"
work="$(mktemp -d "$4/two-instances.XXXXXX")"
trap 'rm -rf "$work"' EXIT

windows_form() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
first_path() { if [ "$style" = wine-first ]; then windows_form "$1"; else printf '%s' "$1"; fi; }
second_path() { if [ "$style" = wine-second ]; then windows_form "$1"; else printf '%s' "$1"; fi; }

# The realistic file with a big group in front of "Indentation", so that a
# run reads and writes some megabytes and the runs overlap.
{
  printf '\xEF\xBB\xBF\r\n[Padding]\r\n'
  awk -v n=$((size_mb * 1024 * 1024 / 32)) 'BEGIN { for (i = 0; i < n; i++) printf "Setting%08d = some value 12\r\n", i }'
  tail -c +4 "$fixtures/merge/realistic.prefs"
} >"$work/orig.prefs"
cp "$work/orig.prefs" "$work/expected.prefs"
single_start=$EPOCHREALTIME
# shellcheck disable=SC2086
if ! $first_tool "$(first_path "$work/expected.prefs")" >/dev/null 2>&1 </dev/null; then
  echo "FAILED: a single run does not update the file"
  exit 1
fi
single_ms="$(awk -v a="$single_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')"
for keyword in Dialogs__ EndDialogs__ Window__ EndWindow__; do
  count="$(grep -c "^Keyword_[0-9]* = $keyword"$'\r'"\$" "$work/expected.prefs")"
  if [ "$count" -ne 1 ]; then
    echo "FAILED: the single run's file holds $keyword $count times"
    exit 1
  fi
done


failures=0
declare -A outcomes
# Started together eight times, then the second one started an eighth, a
# quarter, a half, three quarters, once and one and a half times into a
# single run of the first tool: the moments where the two overlap, in
# whatever time a run takes on this machine (a later start only repeats the
# one after the end). The times choose the moments; nothing here depends
# on when a run ends, every outcome is checked for what must always hold.
delays_ms=(0 0 0 0 0 0 0 0)
for eighths in 1 2 4 6 8 12; do
  delays_ms+=($((single_ms * eighths / 8)))
done
for delay in "${delays_ms[@]}"; do
  cp "$work/orig.prefs" "$work/file.prefs"
  # shellcheck disable=SC2086
  $first_tool "$(first_path "$work/file.prefs")" >"$work/out1" 2>"$work/err1" </dev/null &
  first_pid=$!
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  # shellcheck disable=SC2086
  $second_tool "$(second_path "$work/file.prefs")" >"$work/out2" 2>"$work/err2" </dev/null
  second_code=$?
  wait "$first_pid"
  first_code=$?
  outcome="first $first_code, second $second_code"
  outcomes["$outcome"]=$(( ${outcomes["$outcome"]:-0} + 1 ))
  if ! cmp -s "$work/file.prefs" "$work/expected.prefs"; then
    echo "FAILED (delay $delay ms, $outcome): the file is not the full update"
    failures=$((failures + 1))
  fi
  for which in 1 2; do
    code=$([ "$which" = 1 ] && echo "$first_code" || echo "$second_code")
    case "$code" in
      0) ;;
      3)
        if ! grep -q 'reading\|is held by another program' "$work/err$which"; then
          echo "FAILED (delay $delay ms): instance $which exit 3 without saying it could only read or was held:"
          sed 's/^/    /' "$work/err$which"
          failures=$((failures + 1))
        fi
        ;;
      *)
        echo "FAILED (delay $delay ms): instance $which exit $code:"
        sed 's/^/    /' "$work/err$which"
        failures=$((failures + 1))
        ;;
    esac
  done
  if [ "$first_code" -ne 0 ] && [ "$second_code" -ne 0 ]; then
    echo "FAILED (delay $delay ms): neither instance updated the file"
    failures=$((failures + 1))
  fi
done

# One more, after both: the file is up to date and stays untouched.
before="$(stat -c '%Y.%y' "$work/file.prefs")"
# shellcheck disable=SC2086
$second_tool "$(second_path "$work/file.prefs")" >"$work/out3" 2>"$work/err3" </dev/null
late_code=$?
if [ "$late_code" -ne 0 ] || [ "$(stat -c '%Y.%y' "$work/file.prefs")" != "$before" ] ||
  ! cmp -s "$work/file.prefs" "$work/expected.prefs"; then
  echo "FAILED: a late instance (exit $late_code) did not find the file up to date and leave it"
  sed 's/^/    /' "$work/out3" "$work/err3"
  failures=$((failures + 1))
fi

echo "${#delays_ms[@]} runs of two instances on a ${size_mb} MB file (a single run: $single_ms ms; delays ${delays_ms[*]} ms):"
for outcome in "${!outcomes[@]}"; do
  echo "  $outcome: ${outcomes[$outcome]}"
done
[ "$failures" -eq 0 ] && echo "every run ended with the full update" && exit 0
echo "$failures failures"
exit 1
