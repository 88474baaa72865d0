#!/usr/bin/env bash
# Builds KeywordUpdater.exe and starts it under Wine, as a user on Windows
# would start it. On first use a sample preference file of ours is placed
# where the dialog opens, so there is something to pick. Without a display
# (DISPLAY unset) it runs the command-line tool on a copy of that sample.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target KeywordUpdater >/dev/null

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
kwu_wine_prepare

roaming=""
for user in "$WINEPREFIX"/drive_c/users/*; do
  if [ "$(basename "$user")" != "Public" ] && [ -d "$user/AppData/Roaming" ]; then
    roaming="$user/AppData/Roaming"
    break
  fi
done
if [ -z "$roaming" ]; then
  echo "The Wine prefix $WINEPREFIX has no roaming application-data folder." >&2
  exit 1
fi
target="$roaming/PureBasic/PureBasic.prefs"
if [ ! -e "$target" ]; then
  mkdir -p "$(dirname "$target")"
  cp samples/PureBasic.prefs "$target"
  echo "Placed a sample preference file at $target"
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): running the command-line tool on a copy of samples/PureBasic.prefs instead."
  [ -f build/native/build.ninja ] || cmake --preset native >/dev/null
  cmake --build --preset native --target keyword-updater >/dev/null
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  cp samples/PureBasic.prefs "$scratch/PureBasic.prefs"
  code=0
  build/native/app/keyword-updater "$scratch/PureBasic.prefs" || code=$?
  echo "Exit code $code. The Indentation keywords of the copy now:"
  tr -d '\r' <"$scratch/PureBasic.prefs" |
    awk '/^\[/ { inside = ($0 == "[Indentation]") } inside && /^Keyword_/ { sub(/^[^=]*= /, ""); printf "%s%s", sep, $0; sep = " " } END { print "" }'
  exit "$code"
fi

echo "Starting KeywordUpdater.exe under Wine (prefix $WINEPREFIX); pick PureBasic.prefs in the dialog."
wine build/windows-x86/app/KeywordUpdater.exe </dev/null
echo "KeywordUpdater.exe ended. The preference file: $target"
