#!/usr/bin/env bash
# The README's run command: the program's main job, on a fresh machine.
# With a display, it builds KeywordUpdater.exe and starts it under Wine
# (scripts/run-windows-program.sh); without one (DISPLAY unset, as over SSH
# or in CI), it builds the command-line tool and runs it on a copy of
# samples/PureBasic.prefs. It installs only what that needs (with
# scripts/install-deps.sh, not the test toolchain) and builds without the
# tests, in folders of its own (build/run-*), so that it leaves the
# presets' builds as they are. It says first which of the two it does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ -n "${DISPLAY:-}" ]; then
  cat <<TEXT
scripts/run.sh: display $DISPLAY: building the Windows program,
KeywordUpdater.exe, and starting it under Wine; its file dialog opens where a
sample preference file lies. It installs what is missing of cmake, ninja,
g++, git, the MinGW-w64 cross compiler and Wine.
TEXT
  exec scripts/run-windows-program.sh "$@"
fi

cat <<'TEXT'
scripts/run.sh: no display (DISPLAY is not set), so not the Windows program
under Wine: building the command-line tool, keyword-updater, and running it
on a copy of samples/PureBasic.prefs, then showing the keywords the copy
holds. It installs what is missing of cmake, ninja, g++ and git.
To see the Windows program's dialog on a machine without a display: run
scripts/test.sh once (it builds the Windows tests' dialog driver), install
x11-apps and imagemagick, then scripts/take-screenshots.sh drives a real run
in a private Xvfb and writes the dialog and the message it shows as
docs/screenshot-open-dialog.png and docs/screenshot-success-box.png.
TEXT
scripts/install-deps.sh run-native
build=build/run-native
[ -f "$build/build.ninja" ] || cmake --preset native -B "$build" -DKWU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target keyword-updater >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp samples/PureBasic.prefs "$scratch/PureBasic.prefs"
echo "\$ keyword-updater PureBasic.prefs"
code=0
(cd "$scratch" && "$OLDPWD/$build/app/keyword-updater" PureBasic.prefs) || code=$?
echo "Exit code $code. The Indentation keywords of the copy now:"
tr -d '\r' <"$scratch/PureBasic.prefs" |
  awk '/^\[/ { inside = ($0 == "[Indentation]") } inside && /^Keyword_/ { sub(/^[^=]*= /, ""); printf "%s%s", sep, $0; sep = " " } END { print "" }'
exit "$code"
