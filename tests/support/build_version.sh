# shellcheck shell=bash
# What a build of the tree in DIR must call itself, asked of git directly
# (cmake/write_build_version.cmake says why each form): RELEASE on the
# release commit, the last commit that changed CMakeLists.txt's
# `project(KeywordUpdater VERSION` line; RELEASE+N.gHASH N commits past it,
# ".dirty" added for changed tracked files; RELEASE+unknown.gHASH in a
# shallow clone that lacks the release commit; RELEASE+unknown when DIR is
# not the top of a git checkout of its own (a source archive, or no git).
expected_version() {  # expected_version DIR RELEASE
  local dir="$1" release="$2" top release_commit count hash dirty=""
  top="$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null)" || top=""
  hash="$(git -C "$dir" rev-parse --short=7 HEAD 2>/dev/null)" || hash=""
  if [ -z "$top" ] || [ "$(realpath "$top")" != "$(realpath "$dir")" ] || [ -z "$hash" ]; then
    printf '%s+unknown' "$release"
    return
  fi
  git -C "$dir" update-index -q --refresh >/dev/null 2>&1
  git -C "$dir" diff-index --quiet HEAD -- || dirty=".dirty"
  release_commit="$(git -C "$dir" log -1 --format=%H -G'^project\(KeywordUpdater VERSION ' -- CMakeLists.txt)"
  if [ "$(git -C "$dir" rev-parse --is-shallow-repository)" = true ] &&
    ! git -C "$dir" rev-parse --verify --quiet "$release_commit^" >/dev/null; then
    printf '%s+unknown.g%s%s' "$release" "$hash" "$dirty"
    return
  fi
  count="$(git -C "$dir" rev-list --count ${release_commit:+"$release_commit.."}HEAD)"
  if [ "$count" -eq 0 ] && [ -z "$dirty" ]; then
    printf '%s' "$release"
  else
    printf '%s+%s.g%s%s' "$release" "$count" "$hash" "$dirty"
  fi
}

# The version resource's four numbers for a version text, "1.1.0.12":
# the release's three and the count past it, 65535 when it is unknown.
expected_numbers() {  # expected_numbers VERSION
  if [[ "$1" =~ ^([0-9]+\.[0-9]+\.[0-9]+)\+([0-9]+)\. ]]; then
    local count="${BASH_REMATCH[2]}"
    [ "$count" -gt 65534 ] && count=65534
    printf '%s.%s' "${BASH_REMATCH[1]}" "$count"
  elif [[ "$1" =~ ^([0-9]+\.[0-9]+\.[0-9]+)\+unknown ]]; then
    printf '%s.65535' "${BASH_REMATCH[1]}"
  else
    printf '%s.0' "$1"
  fi
}
