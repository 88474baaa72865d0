#!/usr/bin/env bash
# The native keyword-updater binary on real files: the cases it shares with
# the Windows tool (cli_cases.sh), then what only a POSIX process meets: a
# file-size limit, a closed stdout, a closed pipe and a full device.
# Usage: end_to_end.sh PATH-TO-keyword-updater FIXTURES-DIR
set -uo pipefail
tool="$1"
fixtures="$2"
kwu_platform=native
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# shellcheck source=tests/support/checks.sh
source "$repo_root/tests/support/checks.sh"

# run_command CODE COMMAND...: streams in $work/out and $work/err.
run_command() {
  local expected="$1"
  shift
  "$@" >"$work/out" 2>"$work/err" <"${tool_input:-/dev/null}"
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "    exit code $code, expected $expected for: $*"
    sed 's/^/    | /' "$work/err"
    return 1
  fi
}

tool_run() {
  local expected="$1"
  shift
  run_command "$expected" "$tool" "$@"
}
tool_path() { printf '%s' "$1"; }
tool_exec() { "$tool" "$@" <"${tool_input:-/dev/null}"; }

# Root may write anything, so the tool runs as an unprivileged user on a
# write-protected file when we are root.
held_reason="Permission denied"
held_run() {
  local expected="$1" file="$2"
  shift 2
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  chmod 444 "$file"
  run_command "$expected" "${as_user[@]}" "$tool" "$@"
  local result=$?
  chmod 644 "$file"
  return "$result"
}

# shellcheck source=tests/cli/cli_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_cases.sh"
cli_cases

# A file-size limit between the old and the new size: the write fails
# (EFBIG, not death by SIGXFSZ), the original bytes are put back, exit 3.
# The limit is in blocks of 1024 bytes.
{
  printf '[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = If\r\nBefore_0 = 0\r\nAfter_0 = 1\r\n[Padding]\r\n'
  for i in $(seq 1 40); do printf 'Line%02d = some text to make the file longer\r\n' "$i"; done
} >"$work/limit.prefs"
cp "$work/limit.prefs" "$work/limit.orig"
old_size=$(stat -c %s "$work/limit.orig")
limit_blocks=$(((old_size + 1023) / 1024))
check "size limit: the update would pass the limit" test "$((old_size + 1500))" -gt "$((limit_blocks * 1024))"
check "size limit: exit 3" run_command 3 bash -c "ulimit -f $limit_blocks && exec '$tool' '$work/limit.prefs'"
check "size limit: says the write failed" grep -q 'could not be written; nothing was changed' "$work/err"
check "size limit: original bytes" bytes_are "$work/limit.prefs" "$work/limit.orig"

# A limit below the old size (1 KiB): writes beyond it fail, and the restore's
# own steps fail too (the old size is beyond the limit), yet the file holds
# its original bytes, so the report says nothing was changed.
check "limit below the size: exit 3" run_command 3 bash -c "ulimit -f 1 && exec '$tool' '$work/limit.prefs'"
check "limit below the size: says nothing was changed" grep -q 'could not be written; nothing was changed' "$work/err"
check "limit below the size: no false restore failure" bash -c "! grep -q restoring '$work/err'"
check "limit below the size: original bytes" bytes_are "$work/limit.prefs" "$work/limit.orig"

# stdout closed by the caller: the update is done, the process is not
# killed, and the lost report is exit 4. The file must not receive the
# report (a closed descriptor 1 would otherwise be handed to the file).
cp "$fixtures/merge/realistic.prefs" "$work/closed.prefs"
"$tool" "$work/closed.prefs" >&- 2>"$work/err" </dev/null
check "stdout closed: exit 4" test "$?" -eq 4
check "stdout closed: the file updated, nothing else in it" bytes_are "$work/closed.prefs" "$fixtures/merge/realistic.expected"

# stdout a pipe nobody reads: EPIPE instead of SIGPIPE (no exit 141), exit 4.
# The reading end is opened and closed by us first, so there is no race.
cp "$fixtures/merge/realistic.prefs" "$work/pipe.prefs"
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
exec 4>"$work/pipe"
exec 3<&-
"$tool" "$work/pipe.prefs" >&4 2>"$work/err" </dev/null
code=$?
exec 4>&-
check "closed pipe: exit 4, not killed (got $code)" test "$code" -eq 4
check "closed pipe: the file updated" bytes_are "$work/pipe.prefs" "$fixtures/merge/realistic.expected"

# A full device: the report is lost, which is exit 4 after a good update;
# a failure keeps its own code.
cp "$fixtures/merge/realistic.prefs" "$work/full.prefs"
"$tool" "$work/full.prefs" >/dev/full 2>"$work/err" </dev/null
check "stdout /dev/full: exit 4" test "$?" -eq 4
check "stdout /dev/full: the file updated" bytes_are "$work/full.prefs" "$fixtures/merge/realistic.expected"
"$tool" "$work/missing.prefs" >"$work/out" 2>/dev/full </dev/null
check "stderr /dev/full on a failure: its own code" test "$?" -eq 2
"$tool" --help >/dev/full 2>"$work/err" </dev/null
check "--help to /dev/full: exit 4" test "$?" -eq 4

# "-" holds the input once, as a run on the path does: its peak memory
# (the largest resident set, /usr/bin/time) is no more than the path's on
# the same 40 MB file, with 2% for the page-level noise of two processes.
# It used to copy the input three times. Not under a sanitizer, whose
# shadow memory is no measure of ours.
if (ulimit -v 1200000 && "$tool" --version) >/dev/null 2>&1 </dev/null; then
  {
    cat "$fixtures/merge/realistic.prefs"
    awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "[G%d]\r\nKey = a value of some length\r\n", i }'
  } >"$work/large.prefs"
  cp "$work/large.prefs" "$work/large-path.prefs"
  /usr/bin/time -f %M -o "$work/path.kb" "$tool" -q "$work/large-path.prefs" </dev/null
  /usr/bin/time -f %M -o "$work/filter.kb" "$tool" -q - <"$work/large.prefs" >"$work/large-out.prefs"
  check "- on 40 MB: the bytes of the run on the path" bytes_are "$work/large-out.prefs" "$work/large-path.prefs"
  check "- on 40 MB: peak memory $(cat "$work/filter.kb") KB, the path's $(cat "$work/path.kb") KB" \
    test "$(cat "$work/filter.kb")" -le "$(($(cat "$work/path.kb") * 102 / 100))"
  rm -f "$work"/large*.prefs
else
  echo "SKIPPED: peak memory of -: the tool does not start under a memory limit (a sanitizer build?)"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
