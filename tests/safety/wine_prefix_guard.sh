#!/usr/bin/env bash
# scripts/wine-env.sh must never delete a folder it did not make, nor
# touch a name beside it or follow a link it did not make. Wine
# itself is replaced by stubs here: only the script's own decisions count.
# Usage: wine_prefix_guard.sh WORK_PARENT
set -uo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$1"
work="$(mktemp -d "$1/wine-prefix-guard.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for stub in wine wineboot wineserver winepath; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$stub"
  chmod +x "$work/bin/$stub"
done
export PATH="$work/bin:$PATH"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# prepare PREFIX: runs kwu_wine_prepare for that prefix in a fresh shell.
prepare() {
  KWU_WINEPREFIX="$1" bash -c 'source "$0/scripts/wine-env.sh" && kwu_wine_prepare' "$repo_root" \
    >"$work/log" 2>&1
}

# Someone's own prefix (or any folder with things in it): refused, kept.
mkdir -p "$work/theirs/drive_c"
echo precious >"$work/theirs/drive_c/file"
prepare "$work/theirs" && fail "a folder not made by the scripts was accepted"
[ -f "$work/theirs/drive_c/file" ] || fail "a folder not made by the scripts lost its content"
[ ! -e "$work/theirs/.kwu-made" ] || fail "the scripts put their marker into someone's folder"
grep -q 'refusing' "$work/log" || fail "the refusal does not say why"

# A file in the prefix's place: refused, kept.
echo precious >"$work/a-file"
prepare "$work/a-file" && fail "a file in the prefix's place was accepted"
[ "$(cat "$work/a-file")" = precious ] || fail "a file in the prefix's place was changed"

# An empty folder, or none: made into our prefix, with the marker.
mkdir "$work/empty"
for prefix in "$work/empty" "$work/new"; do
  prepare "$prefix" || fail "$(basename "$prefix"): refused"
  [ -f "$prefix/.kwu-made" ] && [ -f "$prefix/.kwu-ready" ] || fail "$(basename "$prefix"): not marked"
done

# A ready prefix of ours is used as it is.
echo kept >"$work/new/drive_c_file"
prepare "$work/new" || fail "a ready prefix was refused"
[ -f "$work/new/drive_c_file" ] || fail "a ready prefix was emptied"

# Ours, but half made (the boot broke off): made again from scratch.
mkdir "$work/half"
touch "$work/half/.kwu-made" "$work/half/leftover"
prepare "$work/half" || fail "a half-made prefix of ours was refused"
[ ! -e "$work/half/leftover" ] || fail "a half-made prefix of ours was not made again"
[ -f "$work/half/.kwu-ready" ] || fail "a half-made prefix of ours was not finished"

# Names beside the prefix belong to someone else: files and links planted
# there stay as they were, the links' targets too.
mkdir "$work/beside"
echo target >"$work/beside/target"
for name in lock boot.log settings.reg; do
  echo "theirs $name" >"$work/beside/p.$name"
  ln -s "$work/beside/target" "$work/beside/q.$name"
done
for prefix in "$work/beside/p" "$work/beside/q"; do
  prepare "$prefix" || fail "$(basename "$prefix"): refused beside planted names"
done
for name in lock boot.log settings.reg; do
  [ "$(cat "$work/beside/p.$name")" = "theirs $name" ] ||
    fail "p.$name beside the prefix was changed"
  [ -L "$work/beside/q.$name" ] || fail "the link q.$name beside the prefix was replaced"
done
[ "$(cat "$work/beside/target")" = target ] || fail "a planted link was followed"

# A refused folder gets nothing created, beside it or in it.
mkdir -p "$work/refused/theirs"
echo precious >"$work/refused/theirs/file"
prepare "$work/refused/theirs" && fail "a full folder was accepted"
[ "$(ls -A "$work/refused")" = theirs ] || fail "a refused folder got company: $(ls -A "$work/refused")"
[ "$(ls -A "$work/refused/theirs")" = file ] || fail "a refused folder got files"

# A link in the prefix's place, even to an empty folder: refused, not followed.
mkdir "$work/empty-target"
ln -s "$work/empty-target" "$work/link-prefix"
prepare "$work/link-prefix" && fail "a link in the prefix's place was accepted"
[ -z "$(ls -A "$work/empty-target")" ] || fail "the link in the prefix's place was followed"

[ "$failures" -eq 0 ] && echo "no folder the scripts did not make was touched" && exit 0
exit 1
