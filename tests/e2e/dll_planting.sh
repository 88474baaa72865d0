#!/usr/bin/env bash
# Neither program may load a DLL that someone placed beside it. Three parts:
#
# 1. The shipped programs run from a "download" folder that holds, beside
#    them, a DLL of ours under the name of each DLL they or the dialog load
#    (as WINEDEBUG=+loaddll lists them); that DLL leaves a marker file when
#    it is loaded. The CLI updates a sample, the GUI goes through the dialog
#    and the box, as gui_dialogs.sh drives it: no marker may appear.
# 2. Wine prefers its own built-in DLLs to any file of the same name, so a
#    DLL override ("n,b") makes its loader take the first file the search
#    finds, as Windows does for a DLL that is not a known system DLL. The
#    test build without the restriction then loads the planted msimg32.dll
#    (the dialog's theming loads it at run time): the marker appears, so
#    the harness does see a DLL taken from the program's folder. Wine 8
#    resolves that load as a delay-loaded import of its own uxtheme.dll,
#    without the process's DLL search settings, so under the override the
#    shipped programs load it too; that is recorded, not checked (Windows
#    applies the settings to such loads).
# 3. The restriction on its own, where Wine's loader does apply it: a probe
#    restricts the search as the programs do and then asks for a DLL by a
#    bare name that only its folder holds. Restricted: not loaded, no
#    marker. Built without the restriction: loaded, the marker appears, so
#    the restriction is what keeps the DLL out.
#
# Usage: dll_planting.sh GUI CLI GUI-UNRESTRICTED CLI-UNRESTRICTED DRIVER MARKER-DLL
#                        PROBE PROBE-UNRESTRICTED SAMPLE WORK_PARENT
set -uo pipefail
gui="$1"
cli="$2"
gui_open="$3"
cli_open="$4"
driver="$5"
marker_dll="$6"
probe="$7"
probe_open="$8"
sample="$9"
# shellcheck source=tests/e2e/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
session_start --display "${10}" dll-planting
win() { kwu_winpath "$1"; }

# What the two programs and the dialog load under Wine, and the names that
# are planted most often on Windows. Not shcore.dll and compstui.dll: in
# Wine's own DLLs they are imports that the loader resolves from the
# program's folder before the program's first instruction runs, where no
# call of ours can reach (on Windows shcore.dll is a known system DLL, never
# searched for, and no import of ours needs compstui.dll).
planted_names=(version imm32 uxtheme msimg32 comctl32 shlwapi winspool.drv
  rpcrt4 combase oleaut32 dwmapi propsys cryptbase profapi userenv winmm)
success_title='PureBasic Preference-File Updated'
# shellcheck source=tests/support/keyword_table.sh
source "$repo_root/tests/support/keyword_table.sh"
success_text="$(table_count "$repo_root") Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the IDE BEFORE you start this program to make these changes permanent."

# download_folder FOLDER GUI CLI NAME...: the programs and the planted DLLs.
download_folder() {
  local folder="$1"
  mkdir -p "$folder"
  cp "$2" "$folder/KeywordUpdater.exe"
  cp "$3" "$folder/keyword-updater.exe"
  shift 3
  local name
  for name in "$@"; do
    case "$name" in *.*) ;; *) name="$name.dll" ;; esac
    cp "$marker_dll" "$folder/$name"
  done
}
markers() { find "$1" -maxdepth 1 -name '*.loaded' -printf '%f ' 2>/dev/null; }

# run_both FOLDER LABEL: the CLI on a copy of the sample, then the GUI
# through the dialog and the success box on another copy.
run_both() {
  local folder="$1" label="$2" code=0
  cp "$sample" "$work/$label-cli.prefs"
  timeout -k 5 60 wine "$folder/keyword-updater.exe" "$(win "$work/$label-cli.prefs")" \
    >"$work/$label-cli.log" 2>&1 </dev/null || code=$?
  check "$label: the command-line tool updates the sample (exit $code)" test "$code" -eq 0
  cp "$sample" "$work/$label-gui.prefs"
  if timeout -k 5 100 wine "$driver" --program "$(win "$folder/KeywordUpdater.exe")" \
    --type "$(win "$work/$label-gui.prefs")" --box-title "$success_title" --box-text "$success_text" \
    >"$work/$label-gui.log" 2>&1 </dev/null; then
    pass "$label: the Windows program went through the dialog and the box"
  else
    fail "$label: the driver reported:"
    sed 's/^/    /' "$work/$label-gui.log"
  fi
}

# The shipped programs, Wine's own load order: nothing planted is loaded.
shipped="$work/download"
download_folder "$shipped" "$gui" "$cli" "${planted_names[@]}"
run_both "$shipped" shipped
found="$(markers "$shipped")"
check "shipped: no planted DLL was loaded${found:+ (loaded: $found)}" test -z "$found"

# Without the restriction, with Windows' search order for msimg32.dll: the
# planted one is loaded, so a missing restriction would show.
open_folder="$work/download-unrestricted"
download_folder "$open_folder" "$gui_open" "$cli_open" msimg32
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;msimg32=n,b" run_both "$open_folder" unrestricted
found="$(markers "$open_folder")"
check "unrestricted: the planted msimg32.dll was loaded from the program's folder" test -n "$found"

# For the record, not a check (see 2. above).
restricted_folder="$work/download-restricted-override"
download_folder "$restricted_folder" "$gui" "$cli" msimg32
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;msimg32=n,b" run_both "$restricted_folder" restricted-override
echo "note: shipped programs with msimg32=n,b under Wine loaded: $(markers "$restricted_folder")"

# probe_run LABEL PROBE EXPECTED-EXIT: the probe beside a DLL only it asks for.
probe_run() {
  local label="$1" folder="$work/probe-$1" code=0
  mkdir -p "$folder"
  cp "$2" "$folder/probe.exe"
  cp "$marker_dll" "$folder/kwu_planted.dll"
  timeout -k 5 30 wine "$folder/probe.exe" kwu_planted.dll >/dev/null 2>&1 </dev/null || code=$?
  check "probe, $label: exit $code (0 not loaded, 1 loaded), expected $3" test "$code" -eq "$3"
  found="$(markers "$folder")"
  if [ "$3" -eq 0 ]; then
    check "probe, $label: no marker${found:+ (found: $found)}" test -z "$found"
  else
    check "probe, $label: the marker appeared" test -n "$found"
  fi
}
probe_run restricted "$probe" 0
probe_run unrestricted "$probe_open" 1

session_result
