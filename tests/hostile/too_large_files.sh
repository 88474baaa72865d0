#!/usr/bin/env bash
# Files too large to be read whole: the tool ends with exit 2 and one line
# that says so and gives the file's size, the file untouched, never with a
# crash. Natively a memory limit (ulimit -v) stands for a machine without
# the memory, once for the read itself and once for the UTF-8 copy of a
# file without the mark; the Windows tool under Wine gets files beyond
# what a 32-bit process can address. The files are sparse: they take no
# room on the disk.
# Usage: too_large_files.sh TOOL native|wine WORK_PARENT
# Exit 77 (skipped) when the native tool cannot run under a memory limit
# at all (a sanitizer build reserves far more address space).
set -uo pipefail
tool="$1"
mode="$2"
hostile_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/wine_session.sh
source "$hostile_dir/../e2e/wine_session.sh"
if [ "$mode" = wine ]; then
  session_start "$3" too-large-files
else
  mkdir -p "$3"
  work="$(mktemp -d "$3/too-large-files.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  if ! (ulimit -v 1200000 && "$tool" --version) >/dev/null 2>&1 </dev/null; then
    echo "SKIPPED: the tool does not start under a memory limit (a sanitizer build?)"
    exit 77
  fi
fi

# too_large SIZE LIMIT_KIB: a sparse file of SIZE bytes without the mark,
# the tool run on it (natively under the memory limit).
too_large() {
  local size="$1" limit="$2" file="$work/huge-$1.prefs" shown code
  rm -f "$file"
  truncate -s "$size" "$file"
  shown="$file"
  if [ "$mode" = wine ]; then
    shown="$(kwu_winpath "$file")"
    timeout -k 5 120 wine "$tool" "$shown" >"$work/out" 2>"$work/err" </dev/null
    code=$?
  else
    (ulimit -v "$limit" && exec timeout -k 5 120 "$tool" "$file") >"$work/out" 2>"$work/err" \
      </dev/null
    code=$?
  fi
  local expected="keyword-updater: $shown: is too large to be read ($size bytes, more than this program can hold in memory); nothing was changed"
  local same=0
  [ "$(stat -c %s "$file")" = "$size" ] && [ "$(du -k "$file" | cut -f1)" -lt 1024 ] && same=1
  rm -f "$file"
  # (The Windows tool ends its line with CR LF.)
  if [ "$code" -eq 2 ] && [ "$(tr -d '\r' <"$work/err")" = "$expected" ] && [ ! -s "$work/out" ] &&
    [ "$same" -eq 1 ]; then
    return 0
  fi
  echo "    exit code $code; stderr:"
  sed 's/^/    | /' "$work/err"
  return 1
}

if [ "$mode" = wine ]; then
  # Beyond 2 GiB: more than a 32-bit process can address at all.
  check "2.5 GiB: beyond the address space (wine)" too_large 2684354560 0
  # Readable, but its UTF-8 copy does not fit beside it.
  check "1.5 GiB without the mark: no room for the UTF-8 copy (wine)" too_large 1610612736 0
else
  check "1 GiB under a 600 MB limit: no room to read it" too_large 1073741824 614400
  check "1 GiB without the mark under a 1.6 GB limit: no room for the UTF-8 copy" \
    too_large 1073741824 1600000
fi
[ "$failures" -eq 0 ]
