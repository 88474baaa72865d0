#!/usr/bin/env bash
# Another program that locks the whole file while the real tool runs:
# lockf, an open-file-description write lock and a classic read lock over
# the whole file, natively also flock (exclusive, shared), and under Wine
# (MODE wine: the Windows tool) LockFileEx over the whole file from a
# Windows program (HOLD_OPEN, both kinds). The holder runs the tool and
# reads its stderr as it comes. Kept for good: one line that the wait
# began, however many of the run's steps meet the lock, then the outcome,
# exit 3, the file untouched. Let go as the wait's line comes: the run
# goes on, one wait's line, exit 0, the update in place. No time is
# measured; the kept ones run side by side.
# Usage: whole_file_holds.sh TOOL native|wine FIXTURES WORK_PARENT [HOLD_OPEN]
set -uo pipefail
tool="$1"
mode="$2"
fixtures="$3"
hold_open="${5:-}"
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/wine_session.sh
source "$safety_dir/../e2e/wine_session.sh"
if [ "$mode" = wine ]; then
  session_start "$4" whole-file-holds
else
  mkdir -p "$4"
  work="$(mktemp -d "$4/whole-file-holds.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi

# hold.py KIND RELEASE FILE OUT ERR COMMAND...: takes KIND of lock over the
# whole of FILE, runs COMMAND with its stdout in OUT and its stderr passed
# on to ERR, and lets go when the wait's line comes (RELEASE at-wait) or
# when the command ends (never). Exits as the command does.
cat >"$work/hold.py" <<'PY'
import fcntl, os, struct, subprocess, sys
kind, release, path, out, err = sys.argv[1:6]
command = sys.argv[6:]
held = os.open(path, os.O_RDONLY if kind in ("read-lock", "flock-shared") else os.O_RDWR)
if kind == "lockf":
    fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
elif kind == "read-lock":
    fcntl.lockf(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
elif kind == "ofd":
    # struct flock: type, whence, start, length 0 (to the end), pid.
    fcntl.fcntl(held, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
elif kind == "flock":
    fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
elif kind == "flock-shared":
    fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
else:
    sys.exit("no such lock: " + kind)
# The descriptor is not inherited: the lock stays this process's alone.
with open(out, "wb") as said, open(err, "wb") as told:
    run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=said, stderr=subprocess.PIPE)
    for line in run.stderr:
        told.write(line)
        told.flush()
        if release == "at-wait" and held >= 0 and b"waiting for another program to let go of" in line:
            os.close(held)
            held = -1
    try:
        code = run.wait(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        code = 124
sys.exit(code)
PY

# A case in its own folder: KIND RELEASE. Leaves code, out and err there.
run_case() {
  local kind="$1" release="$2" dir="$work/$1-$2" shown
  mkdir -p "$dir"
  cp "$fixtures/merge/realistic.prefs" "$dir/held.prefs"
  shown="$dir/held.prefs"
  local run=("$tool" "$shown")
  if [ "$mode" = wine ]; then
    shown="$(kwu_winpath "$dir/held.prefs")"
    run=(wine "$tool" "$shown")
  fi
  printf '%s' "$shown" >"$dir/shown"
  if [[ "$kind" == LockFileEx-* ]]; then
    local until=()
    [ "$release" = at-wait ] && until=(--until-waiting)
    timeout -k 5 60 wine "$hold_open" --lock "${kind#LockFileEx-}" "${until[@]}" "$shown" \
      "$(kwu_winpath "$tool")" "$shown" >"$dir/out" 2>"$dir/err" </dev/null
  else
    timeout -k 5 90 python3 "$work/hold.py" "$kind" "$release" "$dir/held.prefs" "$dir/out" \
      "$dir/err" "${run[@]}"
  fi
  echo "$?" >"$dir/code"
}

# What a case ended as, against what it should: KIND RELEASE OUTCOME,
# OUTCOME the tool's line for a hold kept for good.
wait_line() { printf 'keyword-updater: waiting for another program to let go of %s, up to 10 seconds' "$1"; }
kept_for_good() {
  local dir="$work/$1-never" shown code
  shown="$(cat "$dir/shown")"
  code="$(cat "$dir/code")"
  # (The Windows tool ends its lines with CR LF.)
  local expected got
  expected="$(wait_line "$shown")
keyword-updater: $shown: $2"
  got="$(tr -d '\r' <"$dir/err")"
  if [ "$code" -ne 3 ] || [ "$got" != "$expected" ] || [ -s "$dir/out" ]; then
    echo "    exit code $code; stderr:"
    sed 's/^/    | /' "$dir/err"
    return 1
  fi
  cmp -s "$dir/held.prefs" "$fixtures/merge/realistic.prefs"
}
let_go_at_the_wait() {
  local dir="$work/$1-at-wait" shown code waits
  shown="$(cat "$dir/shown")"
  code="$(cat "$dir/code")"
  waits="$(tr -d '\r' <"$dir/err" | grep -cxF "$(wait_line "$shown")")"
  if [ "$code" -ne 0 ] || [ "$waits" -ne 1 ]; then
    echo "    exit code $code, $waits wait lines; stderr:"
    sed 's/^/    | /' "$dir/err"
    return 1
  fi
  cmp -s "$dir/held.prefs" "$fixtures/merge/realistic.expected"
}

held="is held by another program, which has kept it for more than 10 seconds; nothing was changed"
# A read lock lets the file be read: it is read only, in the system's words
# for the hold (the instance lock's).
if [ "$mode" = wine ]; then
  read_only="can only be opened for reading (write-protected, or held open by another program such as the IDE): Lock violation; nothing was changed"
else
  read_only="can only be opened for reading: $(python3 -c 'import errno, os; print(os.strerror(errno.EAGAIN))'); nothing was changed"
fi
# KIND~OUTCOME kept for good~what it is
if [ "$mode" = wine ]; then
  rows="lockf~$held~lockf over the whole file
ofd~$held~an open-file-description write lock over the whole file
read-lock~$read_only~a classic read lock over the whole file
LockFileEx-exclusive~$held~a Windows program's exclusive LockFileEx over the whole file
LockFileEx-shared~$read_only~a Windows program's shared LockFileEx over the whole file"
else
  rows="lockf~$held~lockf over the whole file
ofd~$held~an open-file-description write lock over the whole file
read-lock~$read_only~a classic read lock over the whole file
flock~$held~flock, exclusive
flock-shared~$held~flock, shared"
fi

while IFS='~' read -r kind _ _; do
  run_case "$kind" never &
done <<<"$rows"
while IFS='~' read -r kind _ _; do
  run_case "$kind" at-wait
done <<<"$rows"
wait

while IFS='~' read -r kind outcome what; do
  check "$what, kept for good: one wait's line, exit 3, the file untouched ($mode)" \
    kept_for_good "$kind" "$outcome"
  check "$what, let go at the wait's line: exit 0, the update in place ($mode)" \
    let_go_at_the_wait "$kind"
done <<<"$rows"
[ "$failures" -eq 0 ]
