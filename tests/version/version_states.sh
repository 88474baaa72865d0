#!/usr/bin/env bash
# The header that says which build this is (cmake/write_build_version.cmake)
# in each state a source tree can be in, one row each: no git of its own,
# the release commit (the last one that changed the release number), commits
# past it, changed files, tags that play no part, a worktree, shallow
# clones, the next release. Each row gives the text, the version resource's
# four numbers, and what git itself says (tests/support/build_version.sh).
# Every text must be a valid Debian version and valid SemVer that is no
# pre-release, and `dpkg --compare-versions` must order the rows as their
# commits are ordered: a build after the release it follows and every build
# it descends from, before the next release. Then that an unchanged tree
# leaves the header's time alone (nothing recompiles) and a new commit
# changes it (a build shows it without configuring again).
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
IFS=. read -r major minor patch <<<"$release"
previous="$((major > 0 ? major - 1 : 0)).$((major > 0 ? minor : 0)).$((major > 0 ? patch : 0))"
next="$major.$((minor + 1)).0"

# The official SemVer 2.0.0 expression, in POSIX ERE: group 4 is the
# pre-release, group 10 the build metadata.
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-((0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*)(\.(0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))*))?(\+([0-9a-zA-Z-]+(\.[0-9a-zA-Z-]+)*))?$'
# valid_version TEXT RELEASE: dpkg takes it, SemVer takes it, and SemVer
# reads RELEASE and no pre-release.
valid_version() {
  dpkg --validate-version "$1" 2>/dev/null && [[ "$1" =~ $semver ]] && [ -z "${BASH_REMATCH[4]}" ] &&
    [ "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}" = "$2" ]
}

header="$work/build_version.h"
# write_header DIR [GIT]: runs the script on DIR with the release its
# CMakeLists.txt names (as the build passes it; the given one without),
# its messages in $work/messages.
write_header() {
  local named
  named="$(sed -n 's/^project(KeywordUpdater VERSION \([0-9.]*\) .*/\1/p' "$1/CMakeLists.txt" 2>/dev/null)"
  cmake -DKWU_SOURCE_DIR="$1" -DKWU_RELEASE="${named:-$release}" -DKWU_HEADER="$header" \
    -DGIT_EXECUTABLE="${2-$git_executable}" -P "$script" >"$work/messages" 2>&1
}
header_text() { sed -n 's/^#define KWU_VERSION "\(.*\)"$/\1/p' "$header"; }
header_numbers() { sed -n 's/^#define KWU_VERSION_NUMBERS //p' "$header" | sed 's/, /./g'; }
# row DESCRIPTION DIR EXPECTED-TEXT EXPECTED-NUMBERS [GIT]: one state; its
# text is kept in $text for the ordering below.
row() {
  rm -f "$header"
  text=""
  if ! write_header "$2" "${5-$git_executable}"; then
    fail "$1: the script failed:"
    sed 's/^/    | /' "$work/messages"
    return
  fi
  local numbers expected_release="${3%%+*}"
  text="$(header_text)"
  numbers="$(header_numbers)"
  check "$1: \"$3\" (found \"$text\")" test "$text" = "$3"
  check "  ... numbers $4 (found $numbers)" test "$numbers" = "$4"
  if [ -n "${5-x}" ]; then
    check "  ... which is what git says of the tree" test "$text" = "$(expected_version "$2" "$expected_release")"
  fi
  check "  ... and the numbers are what the text gives" test "$numbers" = "$(expected_numbers "$text")"
  check "  ... a valid Debian version and SemVer version $expected_release, no pre-release" \
    valid_version "$text" "$expected_release"
}
commit() { git -C "$1" add -A && git -C "$1" commit -q -m "$2"; }
short() { git -C "$1" rev-parse --short=7 HEAD; }
cmake_lists() {  # cmake_lists DIR RELEASE [EXTRA-LINE]
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(KeywordUpdater VERSION %s LANGUAGES CXX)\n%s' \
    "$2" "${3:+$3$'\n'}" >"$1/CMakeLists.txt"
}
# The rows' texts in the order their builds must sort.
ordered=()

tree="$work/tree"
mkdir -p "$tree"
cmake_lists "$tree" "$release"
echo one >"$tree/file"
row "a tree without git (a source archive)" "$tree" "$release+unknown" "$release.65535"
unknown="$text"
row "git not found" "$tree" "$release+unknown" "$release.65535" ""

git init -q "$work/outer"
mkdir -p "$work/outer/unpacked"
cp "$tree/CMakeLists.txt" "$tree/file" "$work/outer/unpacked/"
commit "$work/outer" "outer"
row "a source archive unpacked inside another repository" "$work/outer/unpacked" \
  "$release+unknown" "$release.65535"

# The history: an earlier release and two commits past it, one of which
# changes CMakeLists.txt but not the release number; then the release.
cmake_lists "$tree" "$previous"
git init -q "$tree"
commit "$tree" "first: the earlier release"
row "the first commit, which sets the release" "$tree" "$previous" "$previous.0"
ordered+=("$text")
echo two >"$tree/file" && commit "$tree" "second"
row "a commit past the earlier release" "$tree" "$previous+1.g$(short "$tree")" "$previous.1"
ordered+=("$text")
cmake_lists "$tree" "$previous" "# another line" && commit "$tree" "third: CMakeLists.txt, not the release"
row "a change of CMakeLists.txt that leaves the release number" "$tree" \
  "$previous+2.g$(short "$tree")" "$previous.2"
ordered+=("$text")

cmake_lists "$tree" "$release" "# another line" && commit "$tree" "the release"
release_hash="$(short "$tree")"
row "the release commit" "$tree" "$release" "$release.0"
ordered+=("$text")
git -C "$tree" tag -a -m "no part" "v$next"
row "  a tag with another release on it plays no part" "$tree" "$release" "$release.0"
git -C "$tree" tag -d "v$next" >/dev/null
echo changed >"$tree/file"
row "the release commit with a tracked file changed" "$tree" "$release+0.g$release_hash.dirty" "$release.0"
ordered+=("$text")
git -C "$tree" checkout -q -- file
echo untracked >"$tree/new-file"
row "the release commit with an untracked file" "$tree" "$release" "$release.0"
rm "$tree/new-file"

echo four >"$tree/file" && commit "$tree" "fourth"
git -C "$tree" worktree add -q "$work/worktree" HEAD 2>/dev/null
row "a worktree of the repository, one commit past the release" "$work/worktree" \
  "$release+1.g$(short "$work/worktree")" "$release.1"
ordered+=("$text")
echo five >"$tree/file" && commit "$tree" "fifth"
git -C "$tree" tag not-a-release
git -C "$tree" tag "v$previous"
row "two commits past the release, tags on top" "$tree" "$release+2.g$(short "$tree")" "$release.2"
ordered+=("$text")
echo changed >"$tree/file"
row "  ... with a tracked file changed" "$tree" "$release+2.g$(short "$tree").dirty" "$release.2"
ordered+=("$text")
last_known="$text"
git -C "$tree" checkout -q -- file

git clone -q --depth 1 "file://$tree" "$work/shallow" 2>/dev/null
row "a shallow clone of one commit, without the release commit" "$work/shallow" \
  "$release+unknown.g$(short "$tree")" "$release.65535"
shallow_unknown="$text"
git clone -q --depth 3 "file://$tree" "$work/release-at-the-edge" 2>/dev/null
row "a shallow clone whose oldest commit is the release commit" "$work/release-at-the-edge" \
  "$release+unknown.g$(short "$tree")" "$release.65535"
git clone -q --depth 4 "file://$tree" "$work/deep-enough" 2>/dev/null
row "a shallow clone that holds the release commit and its parent" "$work/deep-enough" \
  "$release+2.g$(short "$tree")" "$release.2"

cmake_lists "$tree" "$next" "# another line" && commit "$tree" "the next release"
row "the next release's commit" "$tree" "$next" "$next.0"
ordered+=("$text")

# How dpkg orders them: each row's build before the next row's.
for ((i = 0; i + 1 < ${#ordered[@]}; i++)); do
  check "dpkg: ${ordered[i]} < ${ordered[i + 1]}" dpkg --compare-versions "${ordered[i]}" lt "${ordered[i + 1]}"
done
# A build whose commit is not known sorts after the release and each of its
# known builds, before the next release.
for text in "$unknown" "$shallow_unknown"; do
  check "dpkg: $release < $text < $next, and after $last_known" bash -c '
    dpkg --compare-versions "$2" lt "$1" && dpkg --compare-versions "$1" lt "$3" &&
    dpkg --compare-versions "$1" gt "$4"' _ "$text" "$release" "$next" "$last_known"
done
# An unchanged state leaves the header as it was; a new commit rewrites it.
write_header "$tree"
touch -d @1000000000 "$header"
write_header "$tree"
check "the same state again does not touch the header" test "$(stat -c %Y "$header")" -eq 1000000000
echo six >"$tree/file" && commit "$tree" "sixth"
write_header "$tree"
check "a new commit rewrites it (\"$(header_text)\")" test "$(header_text)" = "$next+1.g$(short "$tree")"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
