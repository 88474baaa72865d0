#!/usr/bin/env bash
# Files too large to be read whole: the tool ends with exit 2 and one line
# that says so and gives the file's size, the file untouched, never with a
# crash. Natively a memory limit (ulimit -v) stands for a machine without
# the memory, once for the read itself and once for the UTF-8 copy of a
# file without the mark; the Windows tool under Wine gets files beyond
# what a 32-bit process can address. The files are sparse: they take no
# room on the disk. Natively, too, files of some 13 to 23 MB whose list
# group holds a million lines: read whole, their group does not fit in
# memory once parsed, which is no missing or damaged list. Natively, last,
# files of 3 KB and 420 KB to update under every limit from the least the
# tool starts under to well above what their update needs, so that memory
# runs out in each step in turn, the rewrite's included: too large or
# updated, nothing else; and under a limit that leaves no heap at all, a
# line that says memory ran out, never a signal. (Every step of a run,
# allocation by allocation, is memory_limit_test's.)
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

# The list of two keywords, in normal form, that opens the group of the
# files below.
two_keywords() {
  printf '[Indentation]\r\nNbKeywords = 2\r\nKeyword_0 = Procedure\r\nBefore_0 = 0\r\n'
  printf 'After_0 = 1\r\nKeyword_1 = EndProcedure\r\nBefore_1 = -1\r\nAfter_1 = 0\r\n'
}

# too_many_lines NAME LIMIT_KIB: the tool run under the memory limit on
# $work/NAME.prefs (made once, by the caller), which must stay as it was.
too_many_lines() {
  local made="$work/$1.prefs" limit="$2" file="$work/limited.prefs" size code
  size="$(stat -c %s "$made")"
  cp "$made" "$file"
  (ulimit -v "$limit" && exec timeout -k 5 120 "$tool" "$file") >"$work/out" 2>"$work/err" \
    </dev/null
  code=$?
  local expected="keyword-updater: $file: is too large to be read ($size bytes, more than this program can hold in memory); nothing was changed"
  if [ "$code" -eq 2 ] && [ "$(cat "$work/err")" = "$expected" ] && [ ! -s "$work/out" ] &&
    cmp -s "$made" "$file"; then
    return 0
  fi
  echo "    exit code $code; stderr:"
  sed 's/^/    | /' "$work/err"
  cmp "$made" "$file" | sed 's/^/    /'
  return 1
}

# The least memory limit, in KB to within 4, under which the tool starts
# and can allocate at all (its --version): below it the process gets no
# heap, or the loader cannot even map the C library. Found by halving, as
# it depends on the build (a Debug build maps more).
least_limit() {
  local low=1024 high=1200000 middle
  while [ $((high - low)) -gt 4 ]; do
    middle=$(((low + high) / 2))
    if (ulimit -v "$middle" && exec "$tool" --version) >/dev/null 2>&1 </dev/null; then
      high=$middle
    else
      low=$middle
    fi
  done
  echo "$high"
}

# one_limit NAME LIMIT_KIB: the tool run under the limit on a copy of
# $work/NAME.prefs, whose update without a limit is $work/NAME.merged (both
# made by the caller). "too-large", "updated", or what went wrong.
one_limit() {
  local made="$work/$1.prefs" file="$work/limited.prefs" code size
  size="$(stat -c %s "$made")"
  cp "$made" "$file"
  (ulimit -v "$2" && exec "$tool" "$file") >"$work/out" 2>"$work/err" </dev/null
  code=$?
  local expected="keyword-updater: $file: is too large to be read ($size bytes, more than this program can hold in memory); nothing was changed"
  if [ "$code" -eq 2 ] && [ "$(cat "$work/err")" = "$expected" ] && [ ! -s "$work/out" ] &&
    cmp -s "$made" "$file"; then
    echo too-large
  elif [ "$code" -eq 0 ] && [ ! -s "$work/err" ] && cmp -s "$work/$1.merged" "$file"; then
    echo updated
  else
    echo "exit code $code, the file $(cmp -s "$made" "$file" && echo untouched || echo changed), stderr: $(head -c 300 "$work/err")"
  fi
}

# every_limit NAME FROM TO: one_limit at every 4 KB from FROM to TO; each
# run must end as the file too large or as the update done. On the way
# up from the least limit, memory runs out in each step of a run in turn:
# the read, the merge, the plan, the rewrite's buffers.
every_limit() {
  local limit seen too_large=0 updated=0
  for ((limit = $2; limit <= $3; limit += 4)); do
    seen="$(one_limit "$1" "$limit")"
    case "$seen" in
      too-large) too_large=$((too_large + 1)) ;;
      updated) updated=$((updated + 1)) ;;
      *)
        echo "    under $limit KB: $seen"
        return 1
        ;;
    esac
  done
  echo "    $too_large limits too large, $updated updated"
}

# no_heap NAME LIMIT_KIB: under a limit where the process gets no heap at
# all (it cannot even allocate the exception that would say so), the one
# line of a run out of memory, exit 2, the file untouched; never a signal.
no_heap() {
  local made="$work/$1.prefs" file="$work/limited.prefs" code
  cp "$made" "$file"
  (ulimit -v "$2" && exec "$tool" "$file") >"$work/out" 2>"$work/err" </dev/null
  code=$?
  if [ "$code" -eq 2 ] && [ "$(cat "$work/err")" = "keyword-updater: out of memory" ] &&
    [ ! -s "$work/out" ] && cmp -s "$made" "$file"; then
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

  # The group holds two keywords and a million other keys (12.9 MB), a
  # list of 300,000 keywords, or a million copies of the count or of the
  # first keyword, without the mark. Under 20 MB the bytes read and their
  # UTF-8 copy cannot both be held; under 60 MB they can, and the group
  # cannot be parsed. Each needs about twice that to be merged.
  { two_keywords && awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "X%d = 1\r\n", i }'; } \
    >"$work/million-keys.prefs"
  awk 'BEGIN {
    printf "[Indentation]\r\nNbKeywords = 300000\r\n"
    for (i = 0; i < 300000; i++)
      printf "Keyword_%d = Word%d\r\nBefore_%d = 0\r\nAfter_%d = 1\r\n", i, i, i, i
  }' >"$work/listed-keywords.prefs"
  { two_keywords && awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "NbKeywords = 2\r\n" }'; } \
    >"$work/million-counts.prefs"
  { two_keywords &&
    awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "Keyword_0 = Procedure\r\n" }'; } \
    >"$work/million-first-keywords.prefs"
  # A list to merge and a group of other keys behind it, 3 KB and 420 KB:
  # the rewrite moves the group, the larger file through several blocks
  # of the read-back and of the gathering. From the least limit up to
  # some 1.2 MB above it (where both are updated, in the Debug and the
  # release build alike, 0.95 MB above it) every limit is tried.
  for size in 3000 420000; do
    { two_keywords && printf '[Editor]\r\n' &&
      awk -v size="$size" 'BEGIN {
        for (i = 0; n < size - 150; i++) {
          line = sprintf("Key%d = value %d\r\n", i, i)
          n += length(line)
          printf "%s", line
        }
      }'; } >"$work/group-$size.prefs"
    cp "$work/group-$size.prefs" "$work/group-$size.merged"
    "$tool" -q "$work/group-$size.merged" </dev/null
  done
  least="$(least_limit)"
  echo "the tool starts under $least KB"
  for size in 3000 420000; do
    check "a $size-byte file to update under every limit from $least KB up: too large or updated" \
      every_limit "group-$size" "$least" $((least + 1200))
    check "a $size-byte file with no heap at all, under $((least - 32)) KB: out of memory, untouched" \
      no_heap "group-$size" $((least - 32))
  done

  for limit in 20000 60000; do
    check "two keywords and a million other keys under a $limit KB limit" \
      too_many_lines million-keys "$limit"
    check "300,000 listed keywords under a $limit KB limit" \
      too_many_lines listed-keywords "$limit"
    check "a million copies of the count under a $limit KB limit" \
      too_many_lines million-counts "$limit"
    check "a million copies of the first keyword under a $limit KB limit" \
      too_many_lines million-first-keywords "$limit"
  done
fi
[ "$failures" -eq 0 ]
