#!/usr/bin/env bash
# Turns the icon's drawing (desktop/resources/KeywordUpdater.svg) into the
# Windows icon both programs carry and the picture the README shows. Run it
# after changing the drawing and commit what it writes; the builds use the
# committed files, so they need neither tool.
# Needs librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
svg=desktop/resources/KeywordUpdater.svg
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/icon-$size.png"
  pngs+=("$work/icon-$size.png")
done
# Small sizes as plain bitmaps (every Windows reads them); 256 as PNG.
icotool -c -o desktop/resources/KeywordUpdater.ico "${pngs[@]:0:5}" -r "${pngs[5]}"
rsvg-convert -w 64 -h 64 "$svg" -o docs/icon.png
echo "wrote desktop/resources/KeywordUpdater.ico and docs/icon.png"
