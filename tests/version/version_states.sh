#!/usr/bin/env bash
# The header that says which build this is (cmake/write_build_version.cmake)
# in each state a source tree can be in: a release tag on the commit, commits
# past it, changed files, no release tag, a tree with no git of its own, a
# worktree; each text checked against what git itself describes. Then that
# an unchanged tree leaves the header's time alone (nothing recompiles) and
# a new commit changes it (a build shows it without configuring again).
# Usage: version_states.sh WRITE-BUILD-VERSION-SCRIPT RELEASE
set -uo pipefail
script="$1"
release="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=tests/support/build_version.sh
source "$here/../support/build_version.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test
export GIT_COMMITTER_EMAIL=test@example.org GIT_CONFIG_NOSYSTEM=1 HOME="$work"
git_executable="$(command -v git)"

header="$work/build_version.h"
# write_header DIR [GIT]: runs the script on DIR, its messages in $work/messages.
write_header() {
  cmake -DKWU_SOURCE_DIR="$1" -DKWU_RELEASE="$release" -DKWU_HEADER="$header" \
    -DGIT_EXECUTABLE="${2-$git_executable}" -P "$script" >"$work/messages" 2>&1
}
header_text() { sed -n 's/^#define KWU_VERSION "\(.*\)"$/\1/p' "$header"; }
header_numbers() { sed -n 's/^#define KWU_VERSION_NUMBERS //p' "$header"; }
# row DESCRIPTION DIR EXPECTED-TEXT EXPECTED-NUMBERS [GIT]
row() {
  rm -f "$header"
  if ! write_header "$2" "${5-$git_executable}"; then
    fail "$1: the script failed:"
    sed 's/^/    | /' "$work/messages"
    return
  fi
  local text numbers
  text="$(header_text)"
  numbers="$(header_numbers)"
  check "$1: \"$3\" (found \"$text\")" test "$text" = "$3"
  check "$1: numbers $4 (found $numbers)" test "$numbers" = "$4"
}
commit() { git -C "$1" add -A && git -C "$1" commit -q -m "$2"; }
short() { git -C "$1" rev-parse --short HEAD; }
IFS=. read -r major minor patch <<<"$release"
numbers="$major, $minor, $patch"

tree="$work/tree"
mkdir -p "$tree"
echo one >"$tree/file"
row "a tree without git (a source archive)" "$tree" "$release (unknown build)" "$numbers, 0"
row "git not found" "$tree" "$release (unknown build)" "$numbers, 0" ""

git init -q "$work/outer"
mkdir -p "$work/outer/unpacked"
echo one >"$work/outer/unpacked/file"
commit "$work/outer" "outer"
row "a source archive unpacked inside another repository" "$work/outer/unpacked" \
  "$release (unknown build)" "$numbers, 0"

git init -q "$tree"
commit "$tree" "first"
row "a history without a release tag" "$tree" "$release-g$(short "$tree")" "$numbers, 0"
check "  ... which is the release and what git describes" \
  test "$(header_text)" = "$(expected_version "$tree" "$release")"

git -C "$tree" tag "v$release"
row "the release tag on the commit" "$tree" "$release" "$numbers, 0"
check "  ... which is what git describes" test "$(header_text)" = "$(expected_version "$tree" "$release")"

echo two >"$tree/file" && commit "$tree" "second"
echo three >"$tree/file" && commit "$tree" "third"
git -C "$tree" tag not-a-release
row "two commits past the release, a tag that is no release on top" "$tree" \
  "$release-2-g$(short "$tree")" "$numbers, 2"
check "  ... which is what git describes" test "$(header_text)" = "$(expected_version "$tree" "$release")"

echo changed >"$tree/file"
row "a tracked file changed" "$tree" "$release-2-g$(short "$tree")-dirty" "$numbers, 2"
check "  ... which is what git describes" test "$(header_text)" = "$(expected_version "$tree" "$release")"
git -C "$tree" checkout -q -- file

git -C "$tree" worktree add -q "$work/worktree" HEAD~1 2>/dev/null
row "a worktree of the repository, one commit back" "$work/worktree" \
  "$release-1-g$(short "$work/worktree")" "$numbers, 1"

git -C "$tree" tag v9.8.7
row "a release tag that CMakeLists.txt does not name" "$tree" "9.8.7" "9, 8, 7, 0"
check "  ... and the script warns about it" grep -q "v9.8.7 and project" "$work/messages"
git -C "$tree" tag -d v9.8.7 >/dev/null

# An unchanged state leaves the header as it was; a new commit rewrites it.
write_header "$tree"
touch -d @1000000000 "$header"
write_header "$tree"
check "the same state again does not touch the header" test "$(stat -c %Y "$header")" -eq 1000000000
echo four >"$tree/file" && commit "$tree" "fourth"
write_header "$tree"
check "a new commit rewrites it (\"$(header_text)\")" test "$(header_text)" = "$release-3-g$(short "$tree")"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
