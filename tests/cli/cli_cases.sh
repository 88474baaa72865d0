# shellcheck shell=bash
# The command-line tool's cases on real files, shared by the native run
# (tests/cli/end_to_end.sh) and the Windows tool under Wine
# (tests/e2e/cli_under_wine.sh). Each case prepares a file, runs the tool
# once and checks the exit code, which stream speaks, its exact first line
# (the whole text where users know it), and the file's bytes.
#
# The runner defines, before calling cli_cases:
#   tool_run CODE ARGS...   runs the tool, streams in $work/out and $work/err,
#                           standard input from $tool_input (/dev/null when
#                           unset); false (with a word why) when the exit
#                           code differs. The streams hold lines ending in
#                           "\n" (the Windows tool's CR LF seen and taken
#                           off), stdout exactly as written when
#                           $stdout_bytes is set
#   held_run CODE ARGS...   the same while the file can be opened only for reading
#                           (natively $held_reason: the system's words for
#                           why; on Windows another program holds it past
#                           the wait, whose line held_run checks and takes off)
#   tool_path PATH          PATH as the tool takes it
#   tool_exec ARGS...       runs the tool with the caller's own redirections,
#                           standard input from $tool_input (/dev/null when
#                           unset)
#   check DESCRIPTION COMMAND...
# and the variables work, fixtures, repo_root and kwu_platform (native or
# windows).

# shellcheck source=tests/support/keyword_table.sh
source "$repo_root/tests/support/keyword_table.sh"
table_size="$(table_count "$repo_root")"
# Each file's one line, after "keyword-updater: PATH: ".
added="added $table_size keywords"
would_add="would add $table_size keywords"
would_rewrite="would be rewritten to add $table_size keywords"
up_to_date="already up to date"
# said PATH TEXT: the line "keyword-updater: PATH: TEXT" as text_is reads
# it (a Windows path's backslashes doubled).
said() {
  local shown
  shown="$(shown_path "$1")"
  printf 'keyword-updater: %s: %s\\n' "${shown//\\/\\\\}" "${2//\\/\\\\}"
}
hint="Try 'keyword-updater --help'."
# The Windows tool keeps its own words; natively the system's are said,
# and another program's hold only where it is the reason.
if [ "$kwu_platform" = windows ]; then
  # (held_run: another program holds it, past the wait; the reason is
  # Wine's words for the sharing violation.)
  read_only="can only be opened for reading (write-protected, or held open by another program such as the IDE): Sharing violation"
  missing_reason="no such file"
  folder_reason="is a folder, not a preference file"
else
  read_only="can only be opened for reading: $held_reason"
  missing_reason="No such file or directory"
  folder_reason="Is a directory"
fi
damaged_at_1="damaged list: Before_1 is missing"

# PATH as the tool's lines name it: quoted as a shell needs it (the
# paths here hold no control character; quoted_name_rows checks those),
# "\" taken for the Windows tool's separator.
shown_path() {
  local i quote=no
  for ((i = 0; i < ${#1}; i++)); do
    case "${1:i:1}" in
      [\ \!\"\$\&\'\(\)\*\;\<=\>\?\[\`\|^]) quote=yes ;;
      \\) [ "$kwu_platform" = windows ] || quote=yes ;;
      [~#]) [ "$i" -gt 0 ] || quote=yes ;;
    esac
  done
  if [ "$quote" = yes ]; then
    printf "'%s'" "${1//\'/\'\\\'\'}"
  else
    printf '%s' "$1"
  fi
}

# The first line of what tool_exec left (its CR LF taken off for the
# Windows tool), or of what tool_run left.
first_line() {
  if [ "$kwu_platform" = windows ]; then head -n 1 "$1" | sed $'s/\r$//'; else head -n 1 "$1"; fi
}
first_line_is() { [ "$(first_line "$1")" = "$2" ] || { echo "    first line: $(first_line "$1")"; return 1; }; }
text_is() { printf '%b' "$2" | cmp -s - "$1" || { echo "    text:"; sed 's/^/    | /' "$1"; return 1; }; }
rest_is() { tail -n +2 "$1" | cmp -s - <(printf '%b' "$2") || { echo "    rest:"; sed 's/^/    | /' "$1"; return 1; }; }
no_text() { [ ! -s "$1" ] || { echo "    unexpected:"; sed 's/^/    | /' "$1"; return 1; }; }
bytes_are() { cmp -s "$1" "$2"; }

# expect NAME STREAM FIRST-LINE: the run's speaking stream (out or err)
# starts with FIRST-LINE, the other stream is silent.
expect() {
  local name="$1" stream="$2" first="$3"
  local quiet=err
  [ "$stream" = out ] || quiet=out
  check "$name: first line on std$stream" first_line_is "$work/$stream" "$first"
  check "$name: nothing on std$quiet" no_text "$work/$quiet"
}

# The file a row starts from: "fresh" lacks every table keyword (a real
# run adds them all), "current" is what a real run makes of it.
row_source() {
  case "$1" in
    fresh) printf '%s' "$fixtures/merge/realistic.prefs" ;;
    current) printf '%s' "$fixtures/merge/realistic.expected" ;;
  esac
}

# What the file must be after the row: its bytes and its modification time.
# "kept": the bytes it started with and the old time, not touched at all;
# "updated": what a real run writes, with a later time.
old_time=978307200
file_after_is() {
  local file="$1" source="$2" after="$3"
  case "$after" in
    kept) cmp -s "$file" "$source" && [ "$(stat -c %Y "$file")" -eq "$old_time" ] ;;
    updated) cmp -s "$file" "$fixtures/merge/realistic.expected" &&
      [ "$(stat -c %Y "$file")" -gt "$old_time" ] ;;
  esac || { echo "    the file is not $after ($(stat -c '%s bytes, time %Y' "$file"))"; return 1; }
}

# option_row NAME SOURCE CODE STREAM FIRST-LINE AFTER ARGS...
# Runs the tool with ARGS ("%P": the file) on a copy of SOURCE and checks
# the exit code, that only STREAM (out, err, or none) speaks and begins with
# FIRST-LINE ("%P": the file as the tool takes it), and the file AFTER.
option_row() {
  local name="$1" source first="$5" after="$6" code="$3" stream="$4"
  source="$(row_source "$2")"
  shift 6
  local file="$work/options.prefs"
  rm -f "$file".*
  cp "$source" "$file"
  touch -d "@$old_time" "$file"
  local p
  p="$(tool_path "$file")"
  local args=("${@//%P/$p}")
  check "$name: exit $code" tool_run "$code" "${args[@]}"
  if [ "$stream" = none ]; then
    check "$name: nothing on stdout" no_text "$work/out"
    check "$name: nothing on stderr" no_text "$work/err"
  else
    expect "$name" "$stream" "${first//%P/$(shown_path "$p")}"
  fi
  check "$name: the file $after" file_after_is "$file" "$source" "$after"
  if [ "$after" = kept ]; then
    check "$name: nothing made beside the file" bash -c "! ls '$file'.* 2>/dev/null"
  fi
}

# Every option alone and in the combinations scripts use.
option_rows() {
  local usage="Usage: keyword-updater [-n | --dry-run] [--check] [-q | --quiet]"
  local bad_list="keyword-updater: --list and --check cannot be used together"
  # A backslash: natively a name's byte (the ".." then says it), on
  # Windows a separator.
  local up_or_apart='".."'
  [ "$kwu_platform" = windows ] && up_or_apart="a path separator"
  local row
  while IFS='~' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    # shellcheck disable=SC2086
    option_row "${row[0]}" "${row[1]}" "${row[2]}" "${row[3]}" "${row[4]}" "${row[5]}" ${row[6]}
  done <<ROWS
real run~fresh~0~out~keyword-updater: %P: $added~updated~%P
real run, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~%P
-q~fresh~0~none~~updated~-q %P
--quiet~fresh~0~none~~updated~--quiet %P
-q, up to date~current~0~none~~kept~-q %P
-n~fresh~0~out~keyword-updater: %P: $would_add~kept~-n %P
-n, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~-n %P
--dry (a prefix)~fresh~0~out~keyword-updater: %P: $would_add~kept~--dry %P
-nq~fresh~0~none~~kept~-nq %P
-qn, up to date~current~0~none~~kept~-qn %P
--check~fresh~5~out~keyword-updater: %P: $would_rewrite~kept~--check %P
--check, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~--check %P
--check -q~fresh~5~none~~kept~--check -q %P
--check -n~fresh~5~out~keyword-updater: %P: $would_add~kept~--check -n %P
-n --check, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~-n --check %P
--check -nq~fresh~5~none~~kept~--check -nq %P
--ch -q (a prefix)~fresh~5~none~~kept~--ch -q %P
--list~current~0~out~If 0 1~kept~--list %P
--li -q~current~0~none~~kept~--li -q %P
--list --check~fresh~2~err~$bad_list~kept~--list --check %P
--diff~fresh~0~out~--- %P~kept~--diff %P
--diff, up to date~current~0~none~~kept~--diff %P
--diff --check~fresh~5~out~--- %P~kept~--diff --check %P
--check --diff, up to date~current~0~none~~kept~--check --diff %P
-n --diff (the diff alone)~fresh~0~out~--- %P~kept~-n --diff %P
--diff -q~fresh~0~none~~kept~--diff -q %P
-b --diff (no copy)~fresh~0~out~--- %P~kept~-b --diff %P
--di (a prefix)~fresh~0~out~--- %P~kept~--di %P
--d (--dry-run or --diff)~fresh~2~err~keyword-updater: option '--d' is ambiguous; it could be '--dry-run' '--diff'~kept~--d %P
--list --diff~fresh~2~err~keyword-updater: --list and --diff cannot be used together~kept~--list --diff %P
-nh~fresh~0~out~$usage~kept~-nh %P
-nx~fresh~2~err~keyword-updater: unknown option '-x'~kept~-nx %P
--dry-run=yes~fresh~2~err~keyword-updater: option '--dry-run' takes no value~kept~--dry-run=yes %P
--quietly~fresh~2~err~keyword-updater: unknown option '--quietly'~kept~--quietly %P
-- then the path~fresh~0~out~keyword-updater: %P: $added~updated~-- %P
-b~fresh~0~out~keyword-updater: %P: $added; the original is kept in %P.bak~updated~-b %P
-bq~fresh~0~none~~updated~-bq %P
--backup=.orig -q~fresh~0~none~~updated~--backup=.orig -q %P
-b, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~-b %P
-b -n~fresh~0~out~keyword-updater: %P: $would_add~kept~-b -n %P
-nb, up to date~current~0~out~keyword-updater: %P: $up_to_date~kept~-nb %P
-b --check~fresh~5~out~keyword-updater: %P: $would_rewrite~kept~-b --check %P
--ba --check -q, up to date~current~0~none~~kept~--ba --check -q %P
-b --list~current~0~out~If 0 1~kept~-b --list %P
--backup=~fresh~2~err~keyword-updater: the backup suffix must not be empty~kept~--backup= %P
--backup=/x (a separator)~fresh~2~err~keyword-updater: the backup suffix must not hold a path separator~kept~--backup=/x %P
--backup=.. (up a folder)~fresh~2~err~keyword-updater: the backup suffix must not hold ".."~kept~--backup=.. %P
--backup=\\..\\..\\x~fresh~2~err~keyword-updater: the backup suffix must not hold $up_or_apart~kept~--backup=\\..\\..\\x %P
-b.orig (a suffix as sed -i.bak takes it)~fresh~2~err~keyword-updater: unknown option '-.'; a backup suffix is given as --suffix=.orig~kept~-b.orig %P
--backup .orig PATH~fresh~2~err~keyword-updater: .orig: names no file, and comes right after --backup; a backup suffix is given as --suffix=.orig~kept~--backup .orig %P
-qb .orig PATH~fresh~2~err~keyword-updater: .orig: names no file, and comes right after -b; a backup suffix is given as --suffix=.orig~kept~-qb .orig %P
--backup=numberd (no word of cp's)~fresh~2~err~keyword-updater: unknown backup control 'numberd' (none, off, numbered, t, existing, nil, simple, never); a backup suffix is given as --suffix=numberd~kept~--backup=numberd %P
--backup=n (ambiguous)~fresh~2~err~keyword-updater: backup control 'n' is ambiguous; it could be none, numbered, nil, never~kept~--backup=n %P
-b numbered PATH~fresh~2~err~keyword-updater: numbered: names no file, and comes right after -b; a backup control is given as --backup=numbered~kept~-b numbered %P
-S with no suffix~fresh~2~err~keyword-updater: option '-S' needs a value~kept~%P -S
--backup=none~fresh~0~out~keyword-updater: %P: $added~updated~--backup=none %P
PATH -n (an option after the path)~fresh~0~out~keyword-updater: %P: $would_add~kept~%P -n
- and PATH~fresh~2~err~keyword-updater: PATH '-' (standard input) must be the only PATH~kept~- %P
ROWS
}

# A list that stops the run: one line naming the key that failed, why, and
# its line as an editor numbers it (CR LF, LF or a lone CR); exit 1, the
# file untouched. Each row: NAME~CONTENT (printf's)~LINE.
list_error_rows() {
  local row file="$work/list-error.prefs" p
  p="$(tool_path "$file")"
  while IFS='~' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    # shellcheck disable=SC2059
    printf "${row[1]}" >"$file"
    cp "$file" "$work/list-error.orig"
    check "${row[0]}" tool_run 1 "$p"
    check "${row[0]}: the one line" text_is "$work/err" "$(said "$p" "${row[2]}")"
    check "${row[0]}: nothing on stdout" no_text "$work/out"
    check "${row[0]}: file untouched" bytes_are "$file" "$work/list-error.orig"
  done <<'ROWS'
an empty keyword~\xef\xbb\xbf\r\n[Indentation]\r\nNbKeywords = 1\r\n; note\r\nKeyword_0 =  \r\n~damaged list: Keyword_0 is empty (line 5)
a missing level~[Indentation]\nNbKeywords = 1\nKeyword_0 = If\nAfter_0 = 1\n~damaged list: Before_0 is missing
a level too low, lone CR~[Indentation]\rNbKeywords = 1\rKeyword_0 = If\rBefore_0 = 0\r\rAfter_0 = -991\r~damaged list: After_0 is -991, below -990 (line 6)
no count~[Indentation]\r\nKeyword_0 = If\r\n~no keyword list: NbKeywords is missing in [Indentation]
a count of 0~[Indentation]\nNbKeywords = 0\n~no keyword list: NbKeywords is 0, below 1 (line 2)
a count that is no number~[Indentation]\nNbKeywords = many\n~no keyword list: NbKeywords holds no number (line 2)
no group~[Other]\nNbKeywords = 1\n~no keyword list: there is no [Indentation] group
ROWS
}

# --backup: a copy of the original bytes made new beside the file, named
# in the report; never over an existing file, never when nothing is written.
backup_rows() {
  local file="$work/kept.prefs" p
  cp "$fixtures/merge/realistic.prefs" "$file"
  chmod 640 "$file"
  p="$(tool_path "$file")"
  check "-b" tool_run 0 -b "$p"
  check "-b: one line, naming the copy" text_is "$work/out" "$(said "$p" "$added; the original is kept in $(shown_path "$p.bak")")"
  check "-b: the copy holds the original bytes" bytes_are "$file.bak" "$fixtures/merge/realistic.prefs"
  check "-b: the file is updated" bytes_are "$file" "$fixtures/merge/realistic.expected"
  if [ "$kwu_platform" = native ]; then
    check "-b: the copy's permissions are the original's at most ($(stat -c %a "$file.bak"))" \
      test "$(stat -c %a "$file.bak")" = 640
  fi

  # The copy's mode bits are at most the original's (nobody reads it who
  # cannot read the original), whoever owns it, and it keeps the
  # original's modification time.
  local mode copy_mode code
  for mode in 600 640 644 400; do
    cp "$fixtures/merge/realistic.prefs" "$work/mode.prefs"
    rm -f "$work/mode.prefs".bak*
    chmod "$mode" "$work/mode.prefs"
    touch -d "@$old_time" "$work/mode.prefs"
    check "-b on a file of mode $mode" tool_run 0 -q -b "$(tool_path "$work/mode.prefs")"
    copy_mode="$(stat -c %a "$work/mode.prefs.bak")"
    check "-b on a file of mode $mode: the copy's mode $copy_mode grants nothing more" \
      test "$((8#$copy_mode & ~8#$mode))" -eq 0
    check "-b on a file of mode $mode: the copy's owner and group are the file's" \
      test "$(stat -c %u:%g "$work/mode.prefs.bak")" = "$(stat -c %u:%g "$work/mode.prefs")"
    check "-b on a file of mode $mode: the copy keeps the original's time" \
      test "$(stat -c %Y "$work/mode.prefs.bak")" -eq "$old_time"
  done

  # A file-size limit below the file's own size: the copy cannot be
  # finished (natively its write fails, exit 3; under Wine the limit kills
  # the process, as no Windows program can ignore SIGXFSZ) and none is
  # left behind; the file keeps its bytes.
  {
    cat "$fixtures/merge/realistic.prefs"
    awk 'BEGIN { for (i = 0; i < 300; i++) printf "Key%03d = some padding text here\r\n", i }'
  } >"$work/limited.orig"
  cp "$work/limited.orig" "$work/limited.prefs"
  (ulimit -f 4 && tool_exec -b "$(tool_path "$work/limited.prefs")" >"$work/out" 2>"$work/err")
  code=$?
  if [ "$kwu_platform" = native ]; then
    check "-b under a size limit below the file's: exit 3 (got $code)" test "$code" -eq 3
    check "-b under a size limit below the file's: the line" bash -c \
      "grep -q '^keyword-updater: .*: no backup copy could be made at .*limited.prefs.bak: .*; nothing was changed\$' '$work/err'"
  else
    check "-b under a size limit below the file's: no success (got $code)" test "$code" -ne 0
  fi
  check "-b under a size limit below the file's: no copy left" bash -c "! ls '$work/limited.prefs'.* 2>/dev/null"
  check "-b under a size limit below the file's: the file kept" bytes_are "$work/limited.prefs" "$work/limited.orig"

  # An existing copy is never overwritten: the next free number is taken.
  cp "$fixtures/merge/realistic.prefs" "$file"
  check "-b again, .bak there" tool_run 0 --backup "$p"
  check "-b again: .bak kept" bytes_are "$file.bak" "$fixtures/merge/realistic.prefs"
  check "-b again: the line names .bak.1" text_is "$work/out" "$(said "$p" "$added; the original is kept in $(shown_path "$p.bak.1")")"
  check "-b again: .bak.1 holds the original bytes" bytes_are "$file.bak.1" "$fixtures/merge/realistic.prefs"
  printf 'not a preference file\n' >"$work/other"
  cp "$work/other" "$file.orig"
  cp "$work/other" "$file.orig.1"
  cp "$fixtures/merge/realistic.prefs" "$file"
  check "--backup=.orig, .orig and .orig.1 there" tool_run 0 --backup=.orig -q "$p"
  check "--backup=.orig: quiet" no_text "$work/out"
  check "--backup=.orig: .orig kept" bytes_are "$file.orig" "$work/other"
  check "--backup=.orig: .orig.1 kept" bytes_are "$file.orig.1" "$work/other"
  check "--backup=.orig: .orig.2 holds the original bytes" bytes_are "$file.orig.2" "$fixtures/merge/realistic.prefs"
  check "--backup=.orig: the file is updated" bytes_are "$file" "$fixtures/merge/realistic.expected"

  # Nothing written, no copy made.
  local options
  for options in "-b" "-b -n" "-b --check" "-nb"; do
    rm -f "$file".bak*
    # shellcheck disable=SC2086
    check "up to date, $options" tool_run 0 $options "$p"
    check "up to date, $options: no copy" bash -c "! ls '$file'.bak* 2>/dev/null"
  done
  local entry
  for entry in "-b -n|0" "-b --list|0" "-bq --check|5"; do
    options="${entry%|*}"
    cp "$fixtures/merge/realistic.prefs" "$file"
    rm -f "$file".bak*
    # shellcheck disable=SC2086
    check "$options" tool_run "${entry#*|}" $options "$p"
    check "$options: no copy" bash -c "! ls '$file'.bak* 2>/dev/null"
    check "$options: the file untouched" bytes_are "$file" "$fixtures/merge/realistic.prefs"
  done
  printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\n' >"$file"
  cp "$file" "$work/damaged.orig"
  check "-b, damaged list" tool_run 1 -b "$p"
  check "-b, damaged list: no copy" bash -c "! ls '$file'.bak* 2>/dev/null"
  check "-b, damaged list: the file untouched" bytes_are "$file" "$work/damaged.orig"
  cp "$fixtures/merge/realistic.prefs" "$foreign/held.prefs"
  rm -f "$foreign/held.prefs".bak*
  check "-b, read-only" held_run 3 "$foreign/held.prefs" -b "$(tool_path "$foreign/held.prefs")"
  check "-b, read-only: no copy" bash -c "! ls '$foreign/held.prefs'.bak* 2>/dev/null"
  check "--backup=" tool_run 2 --backup= "$p"
  expect "--backup=" err "keyword-updater: the backup suffix must not be empty"

  # A folder that takes no new file (its file system has no inode left;
  # natively as another user, one without write permission): no copy, so
  # the file keeps its bytes and its time, exit 3.
  local sealed="$work/sealed"
  mkdir -p "$sealed"
  if mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs "$sealed" 2>/dev/null; then
    cp "$fixtures/merge/realistic.prefs" "$sealed/PureBasic.prefs"
    touch -d "@$old_time" "$sealed/PureBasic.prefs"
    p="$(tool_path "$sealed/PureBasic.prefs")"
    check "-b, no room for the copy" tool_run 3 -b "$p"
    check "-b, no room for the copy: the line" bash -c \
      "head -n 1 '$work/err' | grep -q '^keyword-updater: .*: no backup copy could be made at .*PureBasic.prefs.bak: .*; nothing was changed\$'"
    check "-b, no room for the copy: nothing on stdout" no_text "$work/out"
    check "-b, no room for the copy: the file kept" file_after_is "$sealed/PureBasic.prefs" \
      "$fixtures/merge/realistic.prefs" kept
    umount "$sealed" 2>/dev/null || umount -l "$sealed"
  else
    echo "SKIPPED: -b in a folder that takes no new file: cannot mount a tmpfs here"
  fi

  # A link in a folder anyone may write to, to a file in a folder only its
  # owner may enter: the copy goes beside the file itself, never beside
  # the link, where anyone could read it, and the report names it there.
  local private="$work/private" public="$work/public"
  mkdir -p "$private" "$public"
  chmod 700 "$private"
  chmod 1777 "$public"
  cp "$fixtures/merge/realistic.prefs" "$private/real.prefs"
  chmod 644 "$private/real.prefs"
  rm -f "$public/link.prefs"
  ln -s "$private/real.prefs" "$public/link.prefs"
  check "-b on a link" tool_run 0 -b "$(tool_path "$public/link.prefs")"
  check "-b on a link: the report names the copy beside the file itself" bash -c \
    "tail -n 1 '$work/out' | grep -qF -- '; the original is kept in $(tool_path "$private/real.prefs").bak'"
  check "-b on a link: the copy holds the original bytes" bytes_are "$private/real.prefs.bak" \
    "$fixtures/merge/realistic.prefs"
  check "-b on a link: nothing beside the link" test "$(ls -A "$public")" = link.prefs
  check "-b on a link: the file updated" bytes_are "$private/real.prefs" "$fixtures/merge/realistic.expected"

  # A copy's name of 250 bytes, which the system takes (up to 255): made
  # in every build, whatever the temporary it is written under.
  local long
  long="$work/$(printf 'n%.0s' $(seq 240)).prefs"
  cp "$fixtures/merge/realistic.prefs" "$long"
  check "-b, a 250-byte copy's name" tool_run 0 -q -b "$(tool_path "$long")"
  check "-b, a 250-byte copy's name: the copy" bytes_are "$long.bak" "$fixtures/merge/realistic.prefs"
  check "-b, a 250-byte copy's name: nothing else beside it" \
    test "$(find "$work" -maxdepth 1 -name '.keyword-updater-*' | wc -l)" -eq 0
  rm -f "$long" "$long.bak"

  [ "$kwu_platform" = native ] || return 0

  # The copy fits under a file-size limit that the update does not: the
  # write fails and the original is put back, so nothing changed and the
  # copy goes again (under Wine the limit kills the process: no row).
  cp "$fixtures/merge/realistic.prefs" "$work/small-limit.prefs"
  (ulimit -f 1 && tool_exec -b "$(tool_path "$work/small-limit.prefs")" >"$work/out" 2>"$work/err")
  code=$?
  check "-b, the update past a size limit: exit 3 (got $code)" test "$code" -eq 3
  check "-b, the update past a size limit: the line" first_line_is "$work/err" \
    "keyword-updater: $work/small-limit.prefs: could not be written; nothing was changed"
  check "-b, the update past a size limit: no copy left" bash -c "! ls '$work/small-limit.prefs'.* 2>/dev/null"
  check "-b, the update past a size limit: the file kept" bytes_are "$work/small-limit.prefs" \
    "$fixtures/merge/realistic.prefs"

  # FAT through FUSE keeps no hard links and has no rename that refuses to
  # replace (link: EPERM, renameat2 with RENAME_NOREPLACE: EINVAL): the
  # copy is renamed to a name found free, and named in the report; a name
  # taken is passed over. (fusefat 0.1a loses a write that follows a read
  # on the same descriptor, which the file's own rewrite is, so the files'
  # own bytes are not these rows' to check.)
  local fat="$work/fat"
  if [ "$(id -u)" -eq 0 ] && command -v mkfs.vfat >/dev/null && command -v fusefat >/dev/null &&
    [ -e /dev/fuse ] && mkdir -p "$fat" && truncate -s 4M "$work/fat.img" &&
    mkfs.vfat "$work/fat.img" >/dev/null 2>&1 && fusefat -o rw+ "$work/fat.img" "$fat" >/dev/null 2>&1; then
    cp "$fixtures/merge/realistic.prefs" "$fat/one.prefs"
    cp "$fixtures/merge/realistic.prefs" "$fat/two.prefs"
    cp "$work/other" "$fat/two.prefs.bak"
    check "-b on FAT" tool_run 0 -b "$fat/one.prefs"
    check "-b on FAT: the report names the copy" bash -c \
      "tail -n 1 '$work/out' | grep -qF -- '; the original is kept in $fat/one.prefs.bak'"
    check "-b on FAT: the copy holds the original bytes" bytes_are "$fat/one.prefs.bak" \
      "$fixtures/merge/realistic.prefs"
    check "-b on FAT, the name taken" tool_run 0 -b "$fat/two.prefs"
    check "-b on FAT, the name taken: the report names the next" bash -c \
      "tail -n 1 '$work/out' | grep -qF -- '; the original is kept in $fat/two.prefs.bak.1'"
    check "-b on FAT, the name taken: the copy holds the original bytes" bytes_are \
      "$fat/two.prefs.bak.1" "$fixtures/merge/realistic.prefs"
    check "-b on FAT, the name taken: what had it is kept" bytes_are "$fat/two.prefs.bak" "$work/other"
    check "-b on FAT: no temporary left" test "$(find "$fat" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)" -eq 0
    fusermount -u "$fat" 2>/dev/null || umount -l "$fat"
  else
    echo "SKIPPED: -b on FAT: needs root, mkfs.vfat, fusefat and /dev/fuse"
  fi
}

# The copy's name under cp's controls and the tool's default, one row
# each: NAME|THERE (copies beside the file before the run, by their
# suffix)|OPTIONS|CODE|COPY (the copy's suffix; "none": no copy). What was
# there stays; the copy is the one new name, never one named after a
# control word; a simple copy whose name is taken stops the write.
backup_control_rows() {
  local row dir="$work/controls" file p there option_words names
  while IFS='|' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    rm -rf "$dir"
    mkdir -p "$dir"
    file="$dir/a.prefs"
    cp "$fixtures/merge/realistic.prefs" "$file"
    for there in ${row[1]}; do
      printf 'another file\n' >"$file$there"
    done
    p="$(tool_path "$file")"
    read -r -a option_words <<<"${row[2]}"
    check "${row[0]}: exit ${row[3]}" tool_run "${row[3]}" "${option_words[@]}" "$p"
    if [ "${row[3]}" -eq 0 ] && [ "${row[4]}" = none ]; then
      check "${row[0]}: the line" text_is "$work/out" "$(said "$p" "$added")"
    elif [ "${row[3]}" -eq 0 ]; then
      check "${row[0]}: the line names the copy" text_is "$work/out" \
        "$(said "$p" "$added; the original is kept in $(shown_path "$p${row[4]}")")"
      check "${row[0]}: the copy holds the original bytes" \
        bytes_are "$file${row[4]}" "$fixtures/merge/realistic.prefs"
    else
      check "${row[0]}: the line" text_is "$work/err" \
        "$(said "$p" "no backup copy could be made at $p.bak: the name is taken; nothing was changed")"
      check "${row[0]}: the file kept" bytes_are "$file" "$fixtures/merge/realistic.prefs"
    fi
    for there in ${row[1]}; do
      check "${row[0]}: a.prefs$there kept" bash -c "printf 'another file\n' | cmp -s - '$file$there'"
    done
    names=$((1 + $(wc -w <<<"${row[1]}")))
    [ "${row[4]}" = none ] || names=$((names + 1))
    check "${row[0]}: no other name made" test "$(find "$dir" -mindepth 1 | wc -l)" -eq "$names"
  done <<'ROWS'
-b, .bak there|.bak|-b|0|.bak.1
--backup=numbered, two there|.~1~ .~4~|--backup=numbered|0|.~5~
--backup=t, none there||--backup=t|0|.~1~
--backup=nu (a prefix), no copy of its own there|.~0~ .~x~ .~3~.orig|--backup=nu|0|.~1~
--backup=existing, no numbered copy||--backup=existing|0|.bak
--backup=nil, a numbered copy there|.~2~|--backup=nil|0|.~3~
--backup=simple -S ~|.~1~|--backup=simple -S ~|0|~
--backup=never, its name taken|.bak|--backup=never|3|none
--backup=off -b|.bak|--backup=off -b|0|none
-S .orig (implies -b)||-S .orig|0|.orig
--suffix=.orig, .orig there|.orig|--suffix=.orig|0|.orig.1
ROWS
}

# "-": the file from standard input, what a real run would write on
# standard output, the report on standard error; no file touched.
stdin_rows() {
  local source expected
  local entry count
  # (partial_other_case holds three of the table's keywords.)
  for entry in "latin1_cr_only $table_size" "partial_other_case $((table_size - 3))" \
    "realistic $table_size"; do
    source="${entry% *}"
    count="${entry#* }"
    cp "$fixtures/merge/$source.prefs" "$work/real.prefs"
    check "$source: a real run on a copy" tool_run 0 -q "$(tool_path "$work/real.prefs")"
    tool_input="$fixtures/merge/$source.prefs"
    stdout_bytes=1
    check "- < $source" tool_run 0 -
    check "- < $source: the bytes of the real run" bytes_are "$work/out" "$work/real.prefs"
    check "- < $source: the line on stderr" text_is "$work/err" "$(said - "added $count keywords")"
    unset tool_input stdout_bytes
  done
  cp "$work/out" "$work/current.prefs"
  tool_input="$work/current.prefs"
  stdout_bytes=1
  check "- up to date" tool_run 0 -- -
  check "- up to date: the bytes as they came" bytes_are "$work/out" "$work/current.prefs"
  check "- up to date: says so on stderr" text_is "$work/err" "$(said - "$up_to_date")"
  check "-q -" tool_run 0 -q -
  check "-q -: the bytes" bytes_are "$work/out" "$work/current.prefs"
  check "-q -: nothing on stderr" no_text "$work/err"
  unset stdout_bytes
  check "--check -, up to date" tool_run 0 --check -
  expect "--check -, up to date" out "keyword-updater: -: $up_to_date"
  check "--list -" tool_run 0 --list -
  expect "--list -" out "If 0 1"
  tool_input="$fixtures/merge/realistic.prefs"
  check "--check -" tool_run 5 --check -
  expect "--check -" out "keyword-updater: -: $would_rewrite"
  check "--check -q -" tool_run 5 --check -q -
  check "--check -q -: silent" no_text "$work/out"
  check "-n -" tool_run 0 -n -
  expect "-n -" out "keyword-updater: -: $would_add"
  stdout_bytes=1
  check "-b -: no file, no copy" tool_run 0 -b -
  check "-b -: the bytes" bytes_are "$work/out" "$fixtures/merge/realistic.expected"
  unset stdout_bytes
  # --diff, byte for byte: an LF file a real run only puts in normal form,
  # one that lacks keywords, and one up to date, which shows nothing.
  local name
  for name in lf missing; do
    tool_input="$fixtures/diff/$name.prefs"
    check "--diff - < $name.prefs" tool_run 0 --diff -
    check "--diff - < $name.prefs: the diff" bytes_are "$work/out" "$fixtures/diff/$name.diff"
    check "--diff - < $name.prefs: nothing on stderr" no_text "$work/err"
    check "--diff --check - < $name.prefs" tool_run 5 --diff --check -
  done
  tool_input="$fixtures/merge/realistic.expected"
  check "--diff -, up to date" tool_run 0 --diff -
  check "--diff -, up to date: nothing said" bash -c "[ ! -s '$work/out' ] && [ ! -s '$work/err' ]"
  printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\n' >"$work/damaged-in.prefs"
  tool_input="$work/damaged-in.prefs"
  check "- < damaged list" tool_run 1 -
  expect "- < damaged list" err "keyword-updater: -: damaged list: Before_0 is missing"
  : >"$work/empty-in.prefs"
  tool_input="$work/empty-in.prefs"
  check "- < nothing" tool_run 2 -
  expect "- < nothing" err "keyword-updater: -: is empty, not a preference file"
  unset tool_input
}

# filter_row NAME CODE LINE HOW: "-" on a copy of a large file, its
# output sent where HOW says; exit CODE, stderr exactly one line that
# begins with LINE (never the success text), the input file untouched.
filter_row() {
  local name="$1" code="$2" line="$3" how="$4" got
  local input="$work/filter-in.prefs"
  cp "$work/filter-source.prefs" "$input"
  touch -d "@$old_time" "$input"
  tool_input="$input"
  case "$how" in
    full) tool_exec - >/dev/full 2>"$work/err" ;;
    closed) tool_exec - >&- 2>"$work/err" ;;
    # The reader takes one byte and goes; the rest cannot fit in a pipe.
    early) tool_exec - 2>"$work/err" | head -c 1 >/dev/null ;;
    same) tool_exec - 1<>"$input" 2>"$work/err" ;;
    # Natively a memory limit below the input's size; the Windows tool gets
    # an input beyond what a 32-bit process can address. Sparse: no room
    # taken on the disk.
    memory)
      rm -f "$input"
      if [ "$kwu_platform" = native ]; then
        truncate -s 1073741824 "$input"
        touch -d "@$old_time" "$input"
        cp --sparse=always "$input" "$work/filter-sparse.orig"
        (ulimit -v 614400 && tool_exec - >"$work/out" 2>"$work/err")
      else
        truncate -s 2684354560 "$input"
        touch -d "@$old_time" "$input"
        cp --sparse=always "$input" "$work/filter-sparse.orig"
        tool_exec - >"$work/out" 2>"$work/err"
      fi
      ;;
  esac
  got="${PIPESTATUS[0]}"
  unset tool_input
  check "$name: exit $code (got $got)" test "$got" -eq "$code"
  check "$name: one line on stderr" test "$(wc -l <"$work/err")" -eq 1
  check "$name: the line" bash -c "head -n 1 '$work/err' | grep -qF -- '$line'"
  if [ "$how" = memory ]; then
    check "$name: nothing on stdout" no_text "$work/out"
    check "$name: the input untouched" cmp -s "$input" "$work/filter-sparse.orig"
    rm -f "$input" "$work/filter-sparse.orig"
  else
    check "$name: the input untouched" file_after_is "$input" "$work/filter-source.prefs" kept
  fi
}

# "-" where the output cannot go whole: no success is claimed.
filter_rows() {
  {
    cat "$fixtures/merge/realistic.prefs"
    awk 'BEGIN { for (i = 0; i < 60000; i++) printf "[Group%d]\nKey = a value of some length\n", i }'
  } >"$work/filter-source.prefs"
  local lost="keyword-updater: -: the output was lost: standard output did not take all of it ("
  local too_large="keyword-updater: -: is too large to be read ("
  local memory=yes
  if [ "$kwu_platform" = native ] && ! (ulimit -v 1200000 && tool_exec --version) >/dev/null 2>&1; then
    echo "SKIPPED: - under a memory limit: the tool does not start under one (a sanitizer build?)"
    memory=no
  fi
  local row
  while IFS='~' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    [ "${row[3]}" != memory ] || [ "$memory" = yes ] || continue
    filter_row "${row[0]}" "${row[1]}" "${row[2]}" "${row[3]}"
  done <<ROWS
- >/dev/full~4~$lost~full
- with stdout closed~4~$lost~closed
- | a reader that exits early~4~$lost~early
- < f 1<> f~2~keyword-updater: -: the output would be written into the file itself~same
- < more than memory holds~2~$too_large~memory
ROWS
}

# stdout that does not take the tool's text: every option says why on
# stderr in one line and ends with exit 4 (the file's work is done all the
# same), unless a more serious code stands; a reader that has gone (a pipe
# whose reading end closed) asked for no more, so nothing is said, with
# the same exit code.
write_error_rows() {
  local row how file code args
  while IFS='~' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    for how in full closed gone; do
      file="$work/stdout-fails.prefs"
      cp "$(row_source "${row[1]}")" "$file"
      touch -d "@$old_time" "$file"
      # shellcheck disable=SC2206
      args=(${row[2]//%P/$(tool_path "$file")})
      case "$how" in
        full) tool_exec "${args[@]}" >/dev/full 2>"$work/err" ;;
        closed) tool_exec "${args[@]}" >&- 2>"$work/err" ;;
        gone)
          # The reading end is opened and closed first: no race.
          rm -f "$work/gone"
          mkfifo "$work/gone"
          exec 8<>"$work/gone"
          exec 9>"$work/gone"
          exec 8<&-
          tool_exec "${args[@]}" >&9 2>"$work/err"
          ;;
      esac
      code=$?
      [ "$how" != gone ] || exec 9>&-
      check "${row[0]}, stdout $how: exit ${row[4]} (got $code)" test "$code" -eq "${row[4]}"
      if [ "$how" = gone ]; then
        check "${row[0]}, stdout $how: nothing said" no_text "$work/err"
      else
        check "${row[0]}, stdout $how: one line, with a reason" bash -c \
          "[ \$(wc -l <'$work/err') -eq 1 ] && grep -q '^keyword-updater: write error: [^ ]' '$work/err'"
      fi
      # Natively in the words of other tools there.
      if [ "$how" = full ] && [ "$kwu_platform" = native ]; then
        check "${row[0]}, stdout $how: the line" first_line_is "$work/err" \
          "keyword-updater: write error: No space left on device"
      elif [ "$how" = closed ] && [ "$kwu_platform" = native ]; then
        check "${row[0]}, stdout $how: the line" first_line_is "$work/err" \
          "keyword-updater: write error: Bad file descriptor"
      fi
      check "${row[0]}, stdout $how: the file ${row[3]}" file_after_is "$file" "$(row_source "${row[1]}")" "${row[3]}"
    done
  done <<ROWS
a run~fresh~%P~updated~4
-n~fresh~-n %P~kept~4
--list~current~--list %P~kept~4
--help~current~--help~kept~4
--version~current~--version~kept~4
--check -n (5 is the more serious)~fresh~--check -n %P~kept~5
ROWS
  # Nothing to say, nothing lost.
  cp "$fixtures/merge/realistic.prefs" "$work/quiet-full.prefs"
  tool_exec -q "$(tool_path "$work/quiet-full.prefs")" >/dev/full 2>"$work/err"
  check "-q, stdout full: exit 0 (got $?)" test "$?" -eq 0
  check "-q, stdout full: nothing said" no_text "$work/err"
}

# hold_rewrite FILE WATCH: another program holds FILE's rewrite byte (as
# another instance's rewrite does) until the tool's line that it waits
# appears in the file WATCH, or for good (WATCH "never"), in the
# background; returns once the byte is held. Natively and under Wine alike
# (a classic POSIX lock, which Wine's own locks meet).
hold_rewrite() {
  rm -f "$work/taken"
  python3 - "$1" "$work/taken" "$2" <<'PY' &
import fcntl, os, sys, time
with open(sys.argv[1], "r+b") as held:
    # The rewrite byte: one past the instance lock at 2^62.
    fcntl.lockf(held, fcntl.LOCK_EX, 1, (1 << 62) + 1, os.SEEK_SET)
    open(sys.argv[2], "w").close()
    while True:
        if sys.argv[3] != "never" and os.path.exists(sys.argv[3]):
            with open(sys.argv[3], "rb") as said:
                if b"waiting for another program to let go of" in said.read():
                    break
        time.sleep(0.01)
PY
  holder=$!
  while [ ! -f "$work/taken" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.01; done
}

# A file another program holds: the line that says so comes at once, on
# stderr (the holder lets go only once it has seen it; a line kept for the
# end would leave the tool waiting out the 10 seconds, exit 3), then the
# run goes on as usual. With -q no line: the holder never lets go.
wait_rows() {
  local a="$work/wait-a.prefs" b="$work/wait-b.prefs" pa pb wait_line
  cp "$fixtures/merge/realistic.prefs" "$a"
  cp "$fixtures/merge/realistic.prefs" "$b"
  pa="$(tool_path "$a")"
  pb="$(tool_path "$b")"
  # (As text_is reads it: a Windows path's backslashes doubled.)
  wait_line="keyword-updater: waiting for another program to let go of ${pb//\\/\\\\}, up to 10 seconds"
  hold_rewrite "$b" "$work/both"
  tool_exec "$pa" "$pb" >"$work/both" 2>&1
  local code=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  [ "$kwu_platform" = windows ] && sed -i $'s/\r$//' "$work/both"
  check "held file after another: exit 0 (got $code)" test "$code" -eq 0
  check "held file after another: each file's lines in turn, the wait's when it began" \
    text_is "$work/both" "$(said "$pa" "$added")$wait_line\n$(said "$pb" "$added")"
  check "held file after another: both updated" bash -c \
    "cmp -s '$a' '$fixtures/merge/realistic.expected' && cmp -s '$b' '$fixtures/merge/realistic.expected'"

  cp "$fixtures/merge/realistic.prefs" "$b"
  hold_rewrite "$b" never
  tool_exec -q "$pb" >"$work/out" 2>"$work/err"
  code=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  check "-q, held for good: exit 3 (got $code)" test "$code" -eq 3
  check "-q, held for good: only the outcome, no wait's line" bash -c \
    "[ \$(wc -l <'$work/err') -eq 1 ] && ! grep -q 'waiting for' '$work/err'"
  check "-q, held for good: the file kept" bytes_are "$b" "$fixtures/merge/realistic.prefs"
}

# Text from outside with a control character, a byte that is not UTF-8,
# or what a shell would take apart is quoted as a shell takes it back, in
# every line it reaches: a name (quoted as a whole path), an argument
# refused (always quoted) and a keyword --list shows (quoted as a name).
# Each row: where it runs, the text (printf's format), and how each line
# shows it; "-" where the text cannot be a keyword (a line break ends it).
quoted_name_rows() {
  local at
  at="$(tool_path "$work/q")"
  at="${at%q}"
  local row name shown
  while IFS='~' read -r -a row; do
    [ "${#row[@]}" -gt 0 ] || continue
    [ "${row[0]}" != native ] || [ "$kwu_platform" = native ] || continue
    # shellcheck disable=SC2059
    name="$(printf "${row[1]}")"
    shown="'$at${row[2]}"
    tool_run 2 "$at$name" >/dev/null
    check "a missing file named ${row[1]}: the line" bash -c \
      "head -n 1 '$work/err' | grep -qF -- \"keyword-updater: \$1: \"" _ "$shown"
    check "a missing file named ${row[1]}: one line" test "$(wc -l <"$work/err")" -eq 1
    check "the argument --${row[1]}" tool_run 2 "--$name"
    expect "the argument --${row[1]}" err "keyword-updater: unknown option ${row[3]}"
    [ "${row[4]}" != - ] || continue
    # shellcheck disable=SC2059
    printf "\357\273\277\r\n[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = ${row[1]}\r\nBefore_0 = 0\r\nAfter_0 = 1\r\n" >"$work/keyword.prefs"
    check "--list, the keyword ${row[1]}" tool_run 0 --list "$(tool_path "$work/keyword.prefs")"
    expect "--list, the keyword ${row[1]}" out "${row[4]} 0 1"
  done <<'ROWS'
both~a\033[31mb~a'$'\033''[31mb'~'--a'$'\033''[31mb'~'a'$'\033''[31mb'
both~new\nline~new'$'\n''line'~'--new'$'\n''line'~-
native~x\377\303.prefs~x'$'\377\303''.prefs'~'--x'$'\377\303''.prefs'~x��.prefs
both~a\033]0;x\007z~a'$'\033'']0;x'$'\a''z'~'--a'$'\033'']0;x'$'\a''z'~'a'$'\033'']0;x'$'\a''z'
both~a\tz~a'$'\t''z'~'--a'$'\t''z'~'a'$'\t''z'
both~a\177z~a'$'\177''z'~'--a'$'\177''z'~'a'$'\177''z'
both~a\302\233z~a'$'\302\233''z'~'--a'$'\302\233''z'~'a'$'\302\233''z'
both~a\302\235z~a'$'\302\235''z'~'--a'$'\302\235''z'~'a'$'\302\235''z'
both~a\342\200\256z~a'$'\342\200\256''z'~'--a'$'\342\200\256''z'~'a'$'\342\200\256''z'
both~a\342\201\246z~a'$'\342\201\246''z'~'--a'$'\342\201\246''z'~'a'$'\342\201\246''z'
both~a\342\200\217z~a'$'\342\200\217''z'~'--a'$'\342\200\217''z'~'a'$'\342\200\217''z'
both~a\342\200\250z~a'$'\342\200\250''z'~'--a'$'\342\200\250''z'~'a'$'\342\200\250''z'
both~a\342\200\251z~a'$'\342\200\251''z'~'--a'$'\342\200\251''z'~'a'$'\342\200\251''z'
both~a z~a z'~'--a z'~'a z'
both~a'z~a'\''z'~'--a'\''z'~'a'\''z'
ROWS
  if [ "$kwu_platform" = native ]; then
    # A real file by such a name, and its copy named in the report.
    name="$work/$(printf 'e\033b').prefs"
    cp "$fixtures/merge/realistic.prefs" "$name"
    check "-b on a file named e\\033b" tool_run 0 -b "$name"
    # (The name as shown, its closing quote left for what follows it.)
    shown="'$work/e'\$'\\033''b.prefs"
    shown="keyword-updater: $shown': $added; the original is kept in $shown.bak'"
    check "-b on a file named e\\033b: the file and its copy named quoted" bash -c \
      "grep -qxF -- \"\$1\" '$work/out'" _ "$shown"
  fi
}

# Several files in one run: each in turn with its own lines, one's
# failure no stop for the others, the exit code the most serious of
# theirs (3, 2, 1, 5, 4, 0), the options applied to each.
several_row() {
  local name="$1" code="$2" options="$3"
  shift 3
  local dir="$work/several" kind i=0 p paths=() out="" err="" file speaks=yes
  case " $options " in *" -q "*) speaks=no ;; esac
  rm -rf "$dir"
  mkdir -p "$dir"
  for kind in "$@"; do
    file="$dir/f$i.prefs"
    p="$(tool_path "$file")"
    paths+=("$p")
    case "$kind" in
      fresh)
        cp "$fixtures/merge/realistic.prefs" "$file"
        if [ "$speaks" = no ]; then
          :
        elif [[ "$options" == *--check* ]]; then
          out+="$(said "$p" "$would_rewrite")"
        elif [[ "$options" == *-b* ]]; then
          out+="$(said "$p" "$added; the original is kept in $(shown_path "$p.bak")")"
        else
          out+="$(said "$p" "$added")"
        fi
        ;;
      current)
        cp "$fixtures/merge/realistic.expected" "$file"
        [ "$speaks" = no ] || out+="$(said "$p" "$up_to_date")"
        ;;
      damaged)
        printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\n' >"$file"
        err+="$(said "$p" "damaged list: Before_0 is missing")"
        ;;
      missing) err+="$(said "$p" "$missing_reason")" ;;
    esac
    i=$((i + 1))
  done
  # shellcheck disable=SC2086
  check "$name: exit $code" tool_run "$code" $options "${paths[@]}"
  check "$name: stdout, file by file" text_is "$work/out" "$out"
  check "$name: stderr, file by file" text_is "$work/err" "$err"
  i=0
  for kind in "$@"; do
    file="$dir/f$i.prefs"
    case "$kind:$options" in
      fresh:*--check*) check "$name: f$i kept" bytes_are "$file" "$fixtures/merge/realistic.prefs" ;;
      fresh:*) check "$name: f$i updated" bytes_are "$file" "$fixtures/merge/realistic.expected" ;;
      missing:*) check "$name: f$i still missing" test ! -e "$file" ;;
    esac
    case "$kind:$options" in
      fresh:*-b*) [[ "$options" == *--check* ]] ||
        check "$name: f$i's copy" bytes_are "$file.bak" "$fixtures/merge/realistic.prefs" ;;
      *:*-b*) check "$name: no copy of f$i" test ! -e "$file.bak" ;;
    esac
    i=$((i + 1))
  done
}

several_files_rows() {
  several_row "two files" 0 "" fresh current
  several_row "a missing one between" 2 "" fresh missing fresh
  several_row "damaged, then missing" 2 "" damaged missing current
  several_row "missing, then damaged" 2 "" missing damaged fresh
  several_row "damaged and fine" 1 "" current damaged fresh
  several_row "--check, one would change" 5 "--check" current fresh current
  several_row "--check, none would change" 0 "--check" current current
  several_row "--check, damaged beats would change" 1 "--check" fresh damaged
  several_row "-b on each" 0 "-b" fresh current fresh
  several_row "-b, one missing" 2 "-b" missing fresh
  several_row "-q" 2 "-q" fresh missing
  several_row "every kind, mixed" 2 "" current damaged fresh missing fresh
  several_row "--check, every kind" 2 "--check" fresh missing current damaged
}

cli_cases() {
  local p

  # 0: a realistic file in a folder whose name is not ASCII, then again.
  local foreign="$work/Ünïcödé 日本"
  mkdir -p "$foreign"
  cp "$fixtures/merge/realistic.prefs" "$foreign/PureBasic.prefs"
  p="$(tool_path "$foreign/PureBasic.prefs")"
  check "update" tool_run 0 "$p"
  check "update: the one line exactly" text_is "$work/out" "$(said "$p" "$added")"
  check "update: nothing on stderr" no_text "$work/err"
  check "update: expected bytes" bytes_are "$foreign/PureBasic.prefs" "$fixtures/merge/realistic.expected"
  check "second run" tool_run 0 "$p"
  check "second run: up to date" text_is "$work/out" "$(said "$p" "$up_to_date")"
  check "second run: bytes kept" bytes_are "$foreign/PureBasic.prefs" "$fixtures/merge/realistic.expected"

  # 0, dry run: what a real run would do, the file left alone.
  cp "$fixtures/merge/realistic.prefs" "$work/dry.prefs"
  for option in --dry-run -n; do
    check "$option" tool_run 0 "$option" "$(tool_path "$work/dry.prefs")"
    expect "$option" out "keyword-updater: $(tool_path "$work/dry.prefs"): $would_add"
    check "$option: every table keyword, in table order" rest_is "$work/out" "$(table_keywords "$repo_root")\n"
    check "$option: never a real run's line" bash -c "! grep -q ': added ' '$work/out'"
    check "$option: file untouched" bytes_are "$work/dry.prefs" "$fixtures/merge/realistic.prefs"
  done
  check "dry run, up to date" tool_run 0 -n "$p"
  expect "dry run, up to date" out "keyword-updater: $(shown_path "$p"): $up_to_date"

  # 0, --list: the stored list of a known fixture.
  cp "$fixtures/list/known.prefs" "$work/known.prefs"
  check "--list" tool_run 0 --list "$(tool_path "$work/known.prefs")"
  check "--list: the stored list" bytes_are "$work/out" "$fixtures/list/known.list"
  check "--list: nothing on stderr" no_text "$work/err"
  check "--list: file untouched" bytes_are "$work/known.prefs" "$fixtures/list/known.prefs"

  # The lines as a file or a pipe gets them: CR LF from the Windows tool
  # (which Notepad on Windows 7 needs), "\n" natively.
  local line_end='' raw="$work/raw"
  [ "$kwu_platform" = windows ] && line_end=$'\r'
  tool_exec --list "$(tool_path "$work/known.prefs")" >"$raw" 2>/dev/null
  check "--list > a file: its lines end as the platform's" cmp -s "$raw" \
    <(sed "s/\$/$line_end/" "$fixtures/list/known.list")
  cp "$fixtures/merge/realistic.prefs" "$work/dry.prefs"
  tool_exec -n "$(tool_path "$work/dry.prefs")" 2>/dev/null | cat >"$raw"
  check "-n | a pipe: its lines end as the platform's" cmp -s "$raw" \
    <(printf '%s\n' "keyword-updater: $(tool_path "$work/dry.prefs"): $would_add" | sed "s/\$/$line_end/"
      table_keywords "$repo_root" | sed "s/\$/$line_end/")

  # 1: the list errors, one line naming the key, in a real run, a dry run
  # and --list alike; never the box's texts.
  printf '[Indentation]\nNbKeywords = 2\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\nKeyword_1 = EndIf\n' >"$foreign/bad.prefs"
  cp "$foreign/bad.prefs" "$work/bad.orig"
  p="$(tool_path "$foreign/bad.prefs")"
  for options in "" -n --list --check -q; do
    # shellcheck disable=SC2086
    check "damaged list ${options:-(real run)}" tool_run 1 $options "$p"
    expect "damaged list ${options:-(real run)}" err "keyword-updater: $(shown_path "$p"): $damaged_at_1"
    check "damaged list ${options:-(real run)}: nothing more" rest_is "$work/err" ""
    check "damaged list ${options:-(real run)}: file untouched" bytes_are "$foreign/bad.prefs" "$work/bad.orig"
  done
  cp "$fixtures/list/damaged.prefs" "$work/damaged.prefs"
  check "--list, damaged fixture" tool_run 1 --list "$(tool_path "$work/damaged.prefs")"
  expect "--list, damaged fixture" err \
    "keyword-updater: $(tool_path "$work/damaged.prefs"): damaged list: Keyword_1 is missing"
  printf '[Other]\r\nKey = 1\r\n' >"$work/none.prefs"
  cp "$work/none.prefs" "$work/none.orig"
  p="$(tool_path "$work/none.prefs")"
  check "no list" tool_run 1 "$p"
  expect "no list" err "keyword-updater: $(shown_path "$p"): no keyword list: there is no [Indentation] group"
  check "no list: nothing more" rest_is "$work/err" ""
  check "no list: file untouched" bytes_are "$work/none.prefs" "$work/none.orig"

  # 2: no usable file at the path; the message names the path as given.
  : >"$work/empty.prefs"
  mkdir -p "$work/folder"
  local entry name reason
  for entry in "missing.prefs|$missing_reason" "folder|$folder_reason" \
    "empty.prefs|is empty, not a preference file" "Ünïcödé 日本/nothing.prefs|$missing_reason"; do
    name="${entry%%|*}"
    reason="${entry#*|}"
    p="$(tool_path "$work/$name")"
    check "$name" tool_run 2 "$p"
    expect "$name" err "keyword-updater: $(shown_path "$p"): $reason"
    check "$name, dry run" tool_run 2 -n "$p"
    expect "$name, dry run" err "keyword-updater: $(shown_path "$p"): $reason"
  done
  check "empty file stays empty" no_text "$work/empty.prefs"

  # 2: bad arguments: one line and the hint.
  check "unknown option" tool_run 2 --frobnicate
  expect "unknown option" err "keyword-updater: unknown option '--frobnicate'"
  check "unknown option: the hint" rest_is "$work/err" "$hint\n"
  check "no PATH" tool_run 2
  expect "no PATH" err "keyword-updater: no PATH given"

  # 0: help and version on stdout.
  local usage="Usage: keyword-updater [-n | --dry-run] [--check] [-q | --quiet]"
  local help
  local helps=(-h --help)
  [ "$kwu_platform" = windows ] && helps+=("/?")
  for help in "${helps[@]}"; do
    check "$help" tool_run 0 "$help"
    expect "$help" out "$usage"
    check "$help names exit code 4" grep -q '4 the run went well but its report could not be written' "$work/out"
  done
  check "--version" tool_run 0 --version
  check "--version: the name and version, then copyright, licence and warranty (tests/version checks the text)" \
    bash -c "head -1 '$work/out' | grep -qx 'keyword-updater [0-9][0-9a-z.+]*' &&
      test \$(wc -l <'$work/out') -eq 5 && sed -n 2p '$work/out' | grep -q '^Copyright '"

  # 3: a file that can be opened only for reading; nothing written.
  cp "$fixtures/merge/realistic.prefs" "$foreign/held.prefs"
  p="$(tool_path "$foreign/held.prefs")"
  check "read-only" held_run 3 "$foreign/held.prefs" "$p"
  expect "read-only" err "keyword-updater: $(shown_path "$p"): $read_only; nothing was changed"
  check "read-only: file untouched" bytes_are "$foreign/held.prefs" "$fixtures/merge/realistic.prefs"
  # A dry run shows what a real run would add all the same.
  check "read-only, dry run" held_run 3 "$foreign/held.prefs" -n "$p"
  check "read-only, dry run: the line on stderr" first_line_is "$work/err" \
    "keyword-updater: $(shown_path "$p"): $read_only; a real run would fail; nothing was changed"
  check "read-only, dry run: one line on stderr" test "$(wc -l <"$work/err")" -eq 1
  check "read-only, dry run: what it would add on stdout" first_line_is "$work/out" \
    "keyword-updater: $(shown_path "$p"): $would_add"
  check "read-only, dry run: every table keyword" rest_is "$work/out" "$(table_keywords "$repo_root")\n"
  check "read-only, dry run: file untouched" bytes_are "$foreign/held.prefs" "$fixtures/merge/realistic.prefs"
  # --diff too: what a real run would change, and that it cannot write it.
  check "read-only, --diff" held_run 3 "$foreign/held.prefs" --diff "$p"
  check "read-only, --diff: the line on stderr" first_line_is "$work/err" \
    "keyword-updater: $(shown_path "$p"): $read_only; a real run would fail; nothing was changed"
  check "read-only, --diff: one line on stderr" test "$(wc -l <"$work/err")" -eq 1
  check "read-only, --diff: the diff on stdout" first_line_is "$work/out" "--- $(shown_path "$p")"
  check "read-only, --diff: file untouched" bytes_are "$foreign/held.prefs" "$fixtures/merge/realistic.prefs"
  local entry option words
  for entry in "--check|a real run would fail; nothing was changed" "-q|nothing was changed"; do
    option="${entry%%|*}"
    words="${entry#*|}"
    check "read-only, $option" held_run 3 "$foreign/held.prefs" "$option" "$p"
    expect "read-only, $option" err "keyword-updater: $(shown_path "$p"): $read_only; $words"
    check "read-only, $option: file untouched" bytes_are "$foreign/held.prefs" "$fixtures/merge/realistic.prefs"
  done

  # 2: the report would land in the file itself (stdout appended to it or
  # opened on it for reading and writing, stderr appended to it): refused
  # before the file is read, the line said on the other stream.
  local redirect code
  for redirect in "stdout >>" "stdout 1<>" "stderr 2>>"; do
    cp "$fixtures/merge/realistic.prefs" "$work/self.prefs"
    touch -d "@$old_time" "$work/self.prefs"
    p="$(tool_path "$work/self.prefs")"
    case "$redirect" in
      "stdout >>") tool_exec "$p" >>"$work/self.prefs" 2>"$work/err" ;;
      "stdout 1<>") tool_exec "$p" 1<>"$work/self.prefs" 2>"$work/err" ;;
      "stderr 2>>") tool_exec "$p" 2>>"$work/self.prefs" >"$work/err" ;;
    esac
    code=$?
    check "$redirect the file: exit 2 (got $code)" test "$code" -eq 2
    check "$redirect the file: the line" first_line_is "$work/err" \
      "keyword-updater: $(shown_path "$p"): the output would be written into the file itself"
    check "$redirect the file: file untouched" file_after_is "$work/self.prefs" \
      "$fixtures/merge/realistic.prefs" kept
  done

  option_rows
  list_error_rows
  write_error_rows
  wait_rows
  quoted_name_rows
  several_files_rows
  backup_rows
  backup_control_rows
  stdin_rows
  filter_rows
}
