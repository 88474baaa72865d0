#!/usr/bin/env bash
# Another instance that began a rewrite and never ends it: a process holds
# the rewrite byte (platform/file_io.h) exclusively, as a rewrite
# does, and never lets go. The tool waits for it 10 s by the clock, then
# ends with exit 3 and the line that says so, the file untouched: within
# 10 to 12 s of wall time, natively and (MODE wine) the Windows tool under
# Wine, where the lock is the classic POSIX lock Wine's own locks meet.
# Usage: lock_never_released.sh TOOL native|wine FIXTURES WORK_PARENT
set -uo pipefail
tool="$1"
mode="$2"
fixtures="$3"
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/wine_session.sh
source "$safety_dir/../e2e/wine_session.sh"
holder=""
if [ "$mode" = wine ]; then
  session_start "$4" lock-never-released
else
  mkdir -p "$4"
  work="$(mktemp -d "$4/lock-never-released.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
stop_holder() {
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  fi
}
trap 'stop_holder; session_end' EXIT
if [ "$mode" != wine ]; then
  trap 'stop_holder; rm -rf "$work"' EXIT
fi

file="$work/held.prefs"
cp "$fixtures/list/known.prefs" "$file"
cp "$file" "$work/original.prefs"
shown="$file"
run=("$tool" "$file")
if [ "$mode" = wine ]; then
  shown="$(kwu_winpath "$file")"
  run=(wine "$tool" "$shown")
fi

python3 - "$file" "$work/taken" <<'PY' &
import fcntl, os, sys, time
with open(sys.argv[1], "r+b") as held:
    # The rewrite byte: one past the instance lock at 2^62.
    fcntl.lockf(held, fcntl.LOCK_EX, 1, (1 << 62) + 1, os.SEEK_SET)
    open(sys.argv[2], "w").close()
    while True:
        time.sleep(60)
PY
holder=$!
for _ in $(seq 100); do
  [ -f "$work/taken" ] && break
  sleep 0.1
done

never_released() {
  if [ ! -f "$work/taken" ]; then
    echo "    the lock could not be taken"
    return 1
  fi
  local start end code elapsed
  start=$EPOCHREALTIME
  timeout -k 5 60 "${run[@]}" >"$work/out" 2>"$work/err" </dev/null
  code=$?
  end=$EPOCHREALTIME
  elapsed="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
  echo "    exit code $code after $elapsed s"
  # The line that says the wait began, then the outcome.
  local expected="keyword-updater: waiting for another program to let go of $shown, up to 10 seconds
keyword-updater: $shown: is held by another program, which has kept it for more than 10 seconds; nothing was changed"
  [ "$code" -eq 3 ] || return 1
  # (The Windows tool ends its line with CR LF.)
  [ "$(tr -d '\r' <"$work/err")" = "$expected" ] || {
    echo "    stderr: $(cat "$work/err")"
    return 1
  }
  [ ! -s "$work/out" ] || return 1
  awk -v t="$elapsed" 'BEGIN { exit !(t >= 10 && t <= 12) }' || return 1
  cmp -s "$file" "$work/original.prefs"
}

check "a rewrite lock held for good: exit 3 in 10 to 12 s, the file untouched ($mode)" never_released
[ "$failures" -eq 0 ]
