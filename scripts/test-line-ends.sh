#!/usr/bin/env bash
# The test command's check that no line end costs more than another: a
# generated file of 80,000 lines with CR LF, LF, lone CR, LF CR, CR CR LF
# and mixed ends, through the optimised native tool (SSE2 and
# word-at-a-time searches) and the Windows tool under Wine, `-n` and a
# real run each, 5 interleaved rounds, medians (scripts/line-ends.sh
# --check says what fails). A timing, so a stage of its own and not part
# of ctest; the margins are wide enough that only a search that costs more
# than its line, which makes the time grow with the square of the lines,
# can fail it. About 40 s, the builds of the two native tools included.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="$(nproc)"
cmake --preset native-release >/dev/null
cmake --build --preset native-release -j "$jobs" --target keyword-updater >/dev/null
scalar_build=build/native-release-scalar
cmake --preset native-release -B "$scalar_build" -DKWU_VECTOR_SCAN=OFF -DKWU_BUILD_TESTS=OFF >/dev/null
cmake --build "$scalar_build" -j "$jobs" --target keyword-updater >/dev/null
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs" --target keyword-updater >/dev/null
scripts/line-ends.sh --check build/line-ends-check.csv 5 80000 \
  native=build/native-release/app/keyword-updater \
  native-scalar="$scalar_build/app/keyword-updater" \
  windows=wine:build/windows-x86/app/keyword-updater.exe
