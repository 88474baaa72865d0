#!/usr/bin/env bash
# KeywordUpdater.exe through its real dialogs, under Wine inside a private
# Xvfb: one run of the program per scenario, driven by dialog_driver.exe.
# Usage: gui_dialogs.sh PROGRAM DRIVER HOLD_OPEN FIXTURES E2E_FIXTURES WORK_PARENT
set -uo pipefail
program="$1"
driver="$2"
hold_open="$3"
fixtures="$4"
e2e_fixtures="$5"
# shellcheck source=tests/e2e/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
session_start --display "$6" gui-dialogs

roaming="$(roaming_folder_unix)" || {
  echo "no roaming application-data folder in the prefix"
  exit 1
}
start_folder="$(roaming_folder_windows)\\PureBasic"
mkdir -p "$roaming/PureBasic"
cp "$fixtures/merge/realistic.prefs" "$roaming/PureBasic/PureBasic.prefs"
files="$work/files"
mkdir -p "$files"
win() { kwu_winpath "$1"; }
# Every wait is bounded inside the driver and by `timeout` around it; this
# keeps the whole test well inside CTest's limit even if every run stalls.
deadline=$((SECONDS + 200))

# shellcheck source=tests/support/keyword_table.sh
source "$repo_root/tests/support/keyword_table.sh"
success_text="$(table_count "$repo_root") Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the IDE BEFORE you start this program to make these changes permanent."
nothing_added_text='0 Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the IDE BEFORE you start this program to make these changes permanent.'
updated_title='PureBasic Preference-File Updated'

# drive NAME DRIVER-ARGUMENTS...: one run of the program; the driver checks
# the dialog, the box, the file while the box is up, and the exit code.
drive() {
  local name="$1"
  shift
  local started=$SECONDS
  if [ "$SECONDS" -gt "$deadline" ]; then
    fail "$name: not run, the earlier scenarios used up the time"
    return
  fi
  if timeout -k 5 100 wine "$driver" --program "$(win "$program")" --folder "$start_folder" "$@" \
    >"$work/$name.log" 2>&1 </dev/null; then
    pass "$name: dialog and box as expected ($((SECONDS - started)) s)"
  else
    fail "$name: the driver reported:"
    sed 's/^/    /' "$work/$name.log"
  fi
}

# The dialog starts in the application-data folder's "PureBasic" folder
# with the first file type chosen and an empty name; cancelling ends the
# run without a word and touches nothing.
cp "$roaming/PureBasic/PureBasic.prefs" "$work/sample.orig"
drive start_and_cancel --filters --cancel --no-box --watch "$(win "$roaming/PureBasic/PureBasic.prefs")"
check "cancel: file untouched" same_bytes "$roaming/PureBasic/PureBasic.prefs" "$work/sample.orig"

# Success: the whole table added, the file rewritten only after OK.
cp "$fixtures/merge/realistic.prefs" "$files/realistic.prefs"
drive success --type "$(win "$files/realistic.prefs")" --box-title "$updated_title" \
  --box-text "$success_text" --watch "$(win "$files/realistic.prefs")"
check "success: file holds the expected bytes" same_bytes "$files/realistic.prefs" "$fixtures/merge/realistic.expected"

# The same through a folder whose name is not ASCII.
foreign="$files/Ünïcödé 日本"
mkdir -p "$foreign"
cp "$fixtures/merge/realistic.prefs" "$foreign/PureBasic.prefs"
drive non_ascii_path --type "$(win "$foreign/PureBasic.prefs")" --box-title "$updated_title" \
  --box-text "$success_text" --watch "$(win "$foreign/PureBasic.prefs")"
check "non_ascii_path: file holds the expected bytes" same_bytes "$foreign/PureBasic.prefs" "$fixtures/merge/realistic.expected"

# Every keyword present already: 0 added, the file still rewritten in
# normal form.
cp "$e2e_fixtures/all_present.prefs" "$files/all_present.prefs"
drive all_present --type "$(win "$files/all_present.prefs")" --box-title "$updated_title" \
  --box-text "$nothing_added_text" --watch "$(win "$files/all_present.prefs")"
check "all_present: file rewritten in normal form" same_bytes "$files/all_present.prefs" "$e2e_fixtures/all_present.expected"

# The two damaged-list errors: their exact texts, the file untouched.
printf '[Global]\r\nVersion = 5.73\r\n[Indentation]\r\nMode = 2\r\n' >"$files/no_keywords.prefs"
printf '[Indentation]\nNbKeywords = 4\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\nKeyword_1 = EndIf\nBefore_1 = -1\nAfter_1 = 0\nKeyword_2 = For\nBefore_2 = -991\nAfter_2 = 1\n' \
  >"$files/suspicious.prefs"
for name in no_keywords suspicious; do
  cp "$files/$name.prefs" "$work/$name.orig"
done
drive no_keywords --type "$(win "$files/no_keywords.prefs")" --box-title ERROR \
  --box-text 'No Keywords found.10Maybe wrong Preference-File Version.' \
  --watch "$(win "$files/no_keywords.prefs")"
drive suspicious --type "$(win "$files/suspicious.prefs")" --box-title ERROR \
  --box-text 'Suspicious Data found while trying to read Keyword:21010Maybe wrong Preference-File Version.' \
  --watch "$(win "$files/suspicious.prefs")"
for name in no_keywords suspicious; do
  check "$name: file untouched" same_bytes "$files/$name.prefs" "$work/$name.orig"
done

# A typed name that does not exist: nothing shown, nothing created.
drive missing_name --type "$(win "$files/not_there.prefs")" --no-box
check "missing_name: no file created" test ! -e "$files/not_there.prefs"

# An empty file: nothing shown, it stays empty.
: >"$files/empty.prefs"
drive empty_file --type "$(win "$files/empty.prefs")" --no-box --watch "$(win "$files/empty.prefs")"
check "empty_file: still 0 bytes" empty_file "$files/empty.prefs"

# Held open for writing by another program, as a running IDE would: the
# program waits its 10 s for the holder, then reads it only, and the user
# is told nothing was changed (the write-protected box, as before).
cp "$fixtures/merge/realistic.prefs" "$files/held.prefs"
started=$SECONDS
if timeout -k 5 100 wine "$hold_open" "$(win "$files/held.prefs")" "$(win "$driver")" --program "$(win "$program")" \
  --folder "$start_folder" --type "$(win "$files/held.prefs")" --box-title ERROR \
  --box-text 'The Preference-File could not be changed: it is write-protected or held open by another program (such as the IDE).\r\n\r\nNothing was changed.' \
  --watch "$(win "$files/held.prefs")" >"$work/held_open.log" 2>&1 </dev/null; then
  pass "held_open: write-protected error shown ($((SECONDS - started)) s)"
else
  fail "held_open: the driver reported:"
  sed 's/^/    /' "$work/held_open.log"
fi
check "held_open: file untouched" same_bytes "$files/held.prefs" "$fixtures/merge/realistic.prefs"

session_result
