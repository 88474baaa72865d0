#!/usr/bin/env bash
# Builds the Windows release from the committed tree (HEAD; uncommitted
# changes are not in it), named with the version its build gives (see
# cmake/write_build_version.cmake), and writes
#   KeywordUpdater-<version>-win32.zip   both programs, README.txt, LICENSE.txt,
#                                        in one folder, KeywordUpdater-<version>,
#                                        so that it unpacks into a folder of its own
#   SHA256SUMS                           the archive's SHA-256
# into dist/, or into the folder given as the argument or in KWU_DIST_DIR.
# The same commit gives the same bytes wherever and whenever it is built:
# every time stamp is the last commit's, the build folder leaves no trace in
# the programs, and the archive's order and attributes are fixed.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-${KWU_DIST_DIR:-$repo/dist}}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: uncommitted changes are not part of the release" >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A clean checkout of HEAD with its history, so that the build counts the
# commits since the release commit and names itself as that commit.
commit="$(git -C "$repo" rev-parse HEAD)"
git clone -q --no-checkout "$repo" "$work/src" && git -C "$work/src" checkout -q --detach "$commit" || {
  echo "release.sh: cannot check out $commit in a clone of $repo" >&2
  exit 1
}
SOURCE_DATE_EPOCH="$(git -C "$repo" log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH

# The shipped programs only: no tests, the Windows preset's size-optimised
# build, from that checkout.
(
  cd "$work/src"
  cmake --preset windows-x86 -B "$work/build" -DKWU_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j "${KWU_JOBS:-4}" --target KeywordUpdater keyword-updater >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
)

version="$(sed -n 's/^#define KWU_VERSION "\(.*\)"$/\1/p' "$work/build/build_version/build_version.h")"
[ -n "$version" ] || {
  echo "release.sh: the build wrote no version" >&2
  exit 1
}
folder="KeywordUpdater-$version"
stage="$work/stage/$folder"
mkdir -p "$stage"
cp "$work/build/app/KeywordUpdater.exe" "$work/build/app/keyword-updater.exe" "$stage/"
# Windows users read these in Notepad: CR LF line ends.
sed "s/@VERSION@/$version/g; s/\$/\r/" "$work/src/docs/release-readme.txt" >"$stage/README.txt"
sed 's/$/\r/' "$work/src/LICENSE" >"$stage/LICENSE.txt"

names=("$folder"/{KeywordUpdater.exe,LICENSE.txt,README.txt,keyword-updater.exe})
chmod 0644 "${stage:?}"/*
TZ=UTC touch -h -d "@$SOURCE_DATE_EPOCH" "${stage:?}"/*
archive="$folder-win32.zip"
rm -f "$out/$archive"
# -X: no extra (Unix owner and time) fields; -D: no folder entries (the
# folder comes with its files); the names in a fixed order; DOS times from
# UTC.
(cd "$work/stage" && TZ=UTC zip -q -X -D -9 "$out/$archive" "${names[@]}")
(cd "$out" && sha256sum "$archive" >SHA256SUMS)
echo "$out/$archive"
echo "$out/SHA256SUMS"
