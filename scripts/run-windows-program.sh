#!/usr/bin/env bash
# Builds KeywordUpdater.exe and starts it under Wine, as a user on Windows
# would start it (scripts/run.sh, with a display). On first use a sample
# preference file of ours is placed where the dialog opens, so there is
# something to pick. It installs what that needs, and builds without the
# tests in a folder of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh run-windows

build=build/run-windows-x86
[ -f "$build/build.ninja" ] || cmake --preset windows-x86 -B "$build" -DKWU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target KeywordUpdater >/dev/null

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

echo "Starting KeywordUpdater.exe under Wine (prefix $WINEPREFIX); pick PureBasic.prefs in the dialog."
wine "$build/app/KeywordUpdater.exe" </dev/null
echo "KeywordUpdater.exe ended. The preference file: $target"
