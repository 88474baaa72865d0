#!/usr/bin/env bash
# Captures the open-file dialog and the success box of a real run of
# KeywordUpdater.exe under Wine in a private Xvfb, as PNG files in docs/.
# A picture whose pixels are those of the one in docs/ is not written, so
# that a run that shows nothing new leaves the checkout as it was (PNG
# bytes differ from run to run even when the pixels do not).
# Usage: scripts/take-screenshots.sh [BUILD-DIR]   (default build/windows-x86,
# which must hold app/KeywordUpdater.exe and tests/e2e/dialog_driver.exe)
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# Xvfb, xwd, ImageMagick, and Wine's fonts, without which the title bar's
# buttons show as letters.
scripts/install-deps.sh screenshots || exit 1
build="$(cd "${1:-build/windows-x86}" && pwd)"
docs="$(pwd)/docs"
# shellcheck source=tests/e2e/wine_session.sh
source tests/e2e/wine_session.sh
# shellcheck source=tests/support/keyword_table.sh
source tests/support/keyword_table.sh
session_start --display "$(pwd)/build" screenshots
# Debian 12's Wine does not read /usr/share/wine/fonts, where fonts-wine
# puts Wine's own fonts, and without them draws the title bar's Marlett
# buttons as letters and its Tahoma text in whatever fontconfig offers. The
# prefix's fonts folder, which it does read, gets them.
ln -s /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" || exit 1

roaming="$(roaming_folder_unix)" || exit 1
mkdir -p "$roaming/PureBasic"
cp samples/PureBasic.prefs "$roaming/PureBasic/PureBasic.prefs"
sample_windows="$(roaming_folder_windows)\\PureBasic\\PureBasic.prefs"

# The driver pauses at each window and says so; we shoot during the pause.
wine "$build/tests/e2e/dialog_driver.exe" --program "$(kwu_winpath "$build/app/KeywordUpdater.exe")" \
  --type "$sample_windows" --box-title "PureBasic Preference-File Updated" \
  --box-text "$(table_count "$PWD") Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the IDE BEFORE you start this program to make these changes permanent." \
  --hold 2500 >"$work/driver.log" 2>&1 </dev/null &
driver_pid=$!

shoot() {  # shoot LOG-LINE FILE
  local waited=0
  until grep -qs "^$1" "$work/driver.log"; do
    if [ "$waited" -ge 300 ]; then
      echo "no \"$1\" within 30 s:"
      cat "$work/driver.log"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1
  xwd -root -silent -display "$DISPLAY" | convert xwd:- -trim +repage -bordercolor black -border 8 \
    "png:$work/$2"
  # compare -metric AE: the count of pixels that differ (exit 0: none;
  # pictures of different sizes are an error, so they differ too).
  if [ -f "$docs/$2" ] && compare -metric AE "$docs/$2" "$work/$2" null: 2>/dev/null; then
    echo "docs/$2: the same pixels, left as it is"
  else
    cp "$work/$2" "$docs/$2"
    echo "wrote docs/$2"
  fi
}
mkdir -p "$docs"
shoot "dialog shown" screenshot-open-dialog.png
shoot "box shown" screenshot-success-box.png
wait "$driver_pid"
code=$?
cat "$work/driver.log"
exit "$code"
