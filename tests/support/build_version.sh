# shellcheck shell=bash
# What a build of the tree in DIR must call itself, asked of git directly:
# `git describe --tags --dirty` of its release tags (vX.Y.Z) without the
# "v"; with no release tag behind the commit, RELEASE and the commit
# ("1.1.0-g6b3b676"); RELEASE and "(unknown build)" when DIR is not the top
# of a git checkout of its own (a source archive, or no git at all).
expected_version() {  # expected_version DIR RELEASE
  local dir="$1" release="$2" top described
  top="$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null)" || top=""
  if [ -z "$top" ] || [ "$(realpath "$top")" != "$(realpath "$dir")" ]; then
    printf '%s (unknown build)' "$release"
  elif described="$(git -C "$dir" describe --tags --dirty --match 'v[0-9]*' 2>/dev/null)"; then
    printf '%s' "${described#v}"
  else
    printf '%s-g%s' "$release" "$(git -C "$dir" describe --always --dirty)"
  fi
}
