#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native (g++, clang,
# sanitizers) and Windows builds, runs their unit tests (the Windows ones
# under Wine), the end-to-end tests of the real programs, a short fuzzing
# run of each target and a smoke run of the benchmark. Exits non-zero on
# the first failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="$(nproc)"

step() { printf '\n=== %s\n' "$*"; }

step "dependencies"
scripts/install-deps.sh

for preset in native native-clang native-asan; do
  step "build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # LeakSanitizer is on by default in the sanitizer build; make it explicit.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset"
done

step "build and test: windows-x86 (under Wine)"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs"
ctest --preset windows-x86

for extra in scripts/test-fuzz.sh scripts/test-bench-smoke.sh scripts/test-release.sh scripts/test-install.sh; do
  if [ -x "$extra" ]; then
    step "$extra"
    "$extra"
  fi
done

step "all tests passed"
