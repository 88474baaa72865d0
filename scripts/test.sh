#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native (g++, clang,
# sanitizers) and Windows builds, runs their tests (the Windows ones under
# Wine, the programs' end-to-end tests included), a short fuzzing run of
# each target and a smoke run of the benchmark. Stops at the first failure;
# either way it ends with the list of the stages it ran and how each went.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="$(nproc)"

# The stages, in order: a build preset to build and test, or a script.
# Adding a stage is adding its line; a script that is not there fails the
# run, it is never skipped.
stages=(
  "scripts/install-deps.sh"
  "preset native"
  "preset native-clang"
  "preset native-scalar"
  "preset native-asan"
  "preset windows-x86"
  "scripts/test-line-ends.sh"
  "scripts/test-fuzz.sh"
  "scripts/test-bench-smoke.sh"
  "scripts/test-release.sh"
  "scripts/test-install.sh"
)

# shellcheck source=scripts/sanitizer-options.sh
source scripts/sanitizer-options.sh

preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1"
}

ran=()
current=""
report() {
  local status=$?
  printf '\n=== stages\n'
  local line
  for line in "${ran[@]}"; do
    printf '  %s\n' "$line"
  done
  if [ -n "$current" ]; then
    printf '  FAILED  %s\n' "$current"
  fi
  if [ "$status" -eq 0 ]; then
    printf '=== all %d stages passed\n' "${#ran[@]}"
  else
    printf '=== FAILED (exit code %d)\n' "$status"
  fi
}
trap report EXIT

for stage in "${stages[@]}"; do
  current="$stage"
  printf '\n=== %s\n' "$stage"
  started=$SECONDS
  case "$stage" in
    preset\ *)
      preset "${stage#preset }"
      ;;
    *)
      if [ ! -x "$stage" ]; then
        echo "test.sh: stage $stage: no such executable script" >&2
        exit 1
      fi
      "$stage"
      ;;
  esac
  ran+=("passed  $stage ($((SECONDS - started)) s)")
  current=""
done
