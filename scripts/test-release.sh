#!/usr/bin/env bash
# Checks the Windows release archive of the last commit: built twice from two
# clones in different folders it gives the same bytes; SHA256SUMS verifies
# it; it holds exactly its four files, in one folder named after the
# release; its name, README.txt, --version and
# the version resources name the commit (tests/support/build_version.sh); the
# programs taken out of it run under Wine and carry the icon and header
# fields.
# Runs alone (it builds what it needs) or as a stage of scripts/test.sh.
# Exits non-zero on any failure.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo" || exit 1
parent="$repo/build/test-release"
# shellcheck source=tests/e2e/wine_session.sh
source "$repo/tests/e2e/wine_session.sh"
# shellcheck source=tests/support/keyword_table.sh
source "$repo/tests/support/keyword_table.sh"
# shellcheck source=tests/support/build_version.sh
source "$repo/tests/support/build_version.sh"
# The dialog driver of the end-to-end tests takes the Windows program out
# of the archive through its dialog and box.
cmake --preset windows-x86 >/dev/null && cmake --build --preset windows-x86 --target dialog_driver >/dev/null || {
  echo "cannot build the dialog driver"
  exit 1
}
driver="$repo/build/windows-x86/tests/e2e/dialog_driver.exe"
session_start --display "$parent" release
# CI runs this as root on a checkout that may belong to another user; git
# reads that checkout only if told to trust it, here in the test's own HOME.
git config --global safe.directory '*'

commit="$(git rev-parse HEAD)"
release="$(sed -n 's/^project(KeywordUpdater VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: the release is built from commit $commit; uncommitted changes are not in it"
fi

# Two clones of this commit, at different depths and under different names.
# Their builds happen inside $work too, so a path that leaked would show.
release_from_clone() {  # release_from_clone CLONE-FOLDER OUTPUT-FOLDER
  mkdir -p "$1.tmp"
  git clone -q --no-hardlinks "$repo" "$1" && git -C "$1" checkout -q --detach "$commit" &&
    TMPDIR="$1.tmp" "$1/scripts/release.sh" "$2" >"$work/$(basename "$2").log" 2>&1
}
if release_from_clone "$work/one" "$work/dist-one" &&
  release_from_clone "$work/somewhere/else/two" "$work/dist-two"; then
  pass "release.sh ran in two clones"
else
  fail "release.sh failed:"
  cat "$work"/dist-*.log
  session_result
  exit 1
fi
# A clone holds the commit clean, as release.sh builds it.
version="$(expected_version "$work/one" "$release")"
archive="KeywordUpdater-$version-win32.zip"
check "the archive is named with the commit's version ($archive)" test -f "$work/dist-one/$archive"
check "the two archives are byte for byte the same" cmp "$work/dist-one/$archive" "$work/dist-two/$archive"
check "the two SHA256SUMS are the same" cmp "$work/dist-one/SHA256SUMS" "$work/dist-two/SHA256SUMS"
check "sha256sum -c SHA256SUMS passes" bash -c "cd '$work/dist-one' && sha256sum --quiet -c SHA256SUMS"
check "SHA256SUMS names the archive" grep -q "  $archive\$" "$work/dist-one/SHA256SUMS"

# One folder named after the release, so that unpacking makes a folder of
# its own, and in it the four files.
folder="KeywordUpdater-$version"
listed="$(unzip -Z1 "$work/dist-one/$archive" | tr '\n' ' ')"
check "the archive holds exactly its four files, in $folder/ (found: $listed)" \
  test "$listed" = "$folder/KeywordUpdater.exe $folder/LICENSE.txt $folder/README.txt $folder/keyword-updater.exe "
mkdir -p "$work/unpacked"
unzip -q "$work/dist-one/$archive" -d "$work/unpacked"
unpacked="$work/unpacked/$folder"
crlf_only() { [ -s "$1" ] && ! grep -q $'[^\r]$' "$1" && ! grep -q '^$' "$1"; }
check "README.txt ends every line with CR LF" crlf_only "$unpacked/README.txt"
check "LICENSE.txt ends every line with CR LF" crlf_only "$unpacked/LICENSE.txt"
check "README.txt names the version" grep -q "KeywordUpdater $version" "$unpacked/README.txt"
check "LICENSE.txt is the MIT licence of the contributors" grep -q 'Copyright (c) 2026 KeywordUpdater contributors' "$unpacked/LICENSE.txt"

# Time stamps: the last commit's, in the archive and in the PE headers.
epoch="$(git log -1 --format=%ct "$commit")"
# A zip entry's time has a two-second grain, and zip rounds an odd second
# up: a commit made at :59 is stored as the next minute.
zip_time="$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" '+%Y-%m-%d %H:%M')"
check "archive entries carry the commit's time ($zip_time UTC)" \
  test "$(unzip -l "$work/dist-one/$archive" | grep -c "$zip_time")" -eq 4
pe_time="$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')"
for exe in KeywordUpdater.exe keyword-updater.exe; do
  stamp="$(TZ=UTC i686-w64-mingw32-objdump -p "$unpacked/$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')"
  check "$exe: PE time stamp is the commit's ($stamp)" test "$stamp" = "$pe_time"
  check "$exe: no build or source folder in the image" bash -c "! grep -aq -e '$work' -e '$repo' '$unpacked/$exe'"
done

# The header fields and resources of both, as the build's own check sees them.
for pair in KeywordUpdater.exe:gui keyword-updater.exe:console; do
  exe="${pair%%:*}"
  if "$repo/tests/e2e/check_executable_image.sh" "$unpacked/$exe" "$release" "${pair##*:}" >"$work/$exe.image.log"; then
    pass "$exe: header, manifest and version resource"
  else
    fail "$exe: image check:"
    grep FAILED "$work/$exe.image.log" | sed 's/^/    /'
  fi
  resources="$(wrestool -l "$unpacked/$exe")"
  check "$exe: version resource (wrestool)" grep -q -- '--type=16 ' <<<"$resources"
  # wrestool rebuilds the .ico from the icon directory and its images: ours,
  # byte for byte (it may pad the end).
  icon="$repo/desktop/resources/KeywordUpdater.ico"
  wrestool -x --type=14 "$unpacked/$exe" >"$work/$exe.ico" 2>/dev/null
  check "$exe: our icon, all its sizes (wrestool)" cmp -s -n "$(stat -c %s "$icon")" "$work/$exe.ico" "$icon"
  check "$exe: the icon holds 16 to 256 pixels" test "$(icotool -l "$work/$exe.ico" | grep -c -e 'width=16 ' -e 'width=256 ')" -eq 2
done

# The programs out of the archive, under Wine.
win() { kwu_winpath "$1"; }
if "$repo/tests/version/program_version.sh" "$work/one" "$release" \
  "$unpacked/keyword-updater.exe" "$unpacked/KeywordUpdater.exe" >"$work/version.log" 2>&1; then
  pass "--version and both version resources say $version"
else
  fail "the programs' versions:"
  grep FAILED "$work/version.log" | sed 's/^/    /'
fi
cp "$repo/samples/PureBasic.prefs" "$work/sample.prefs"
code=0
timeout -k 5 60 wine "$unpacked/keyword-updater.exe" "$(win "$work/sample.prefs")" >"$work/cli.log" 2>&1 </dev/null || code=$?
check "keyword-updater.exe updates a copy of the sample (exit $code)" test "$code" -eq 0
check "the copy now holds the dialog keywords" grep -q 'EndDialogs__' "$work/sample.prefs"
check "the copy is in normal form (byte-order mark first)" \
  test "$(head -c 3 "$work/sample.prefs" | od -An -tx1 | tr -d ' ')" = efbbbf

cp "$repo/samples/PureBasic.prefs" "$work/sample-gui.prefs"
if timeout -k 5 100 wine "$driver" --program "$(win "$unpacked/KeywordUpdater.exe")" \
  --type "$(win "$work/sample-gui.prefs")" --box-title 'PureBasic Preference-File Updated' \
  --box-text "$(table_count "$repo") Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the IDE BEFORE you start this program to make these changes permanent." \
  >"$work/gui.log" 2>&1 </dev/null; then
  pass "KeywordUpdater.exe from the archive goes through the dialog and the box"
else
  fail "KeywordUpdater.exe from the archive: the driver reported:"
  sed 's/^/    /' "$work/gui.log"
fi
check "the GUI's copy now holds the dialog keywords" grep -q 'EndDialogs__' "$work/sample-gui.prefs"

session_result
