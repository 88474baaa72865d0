#!/usr/bin/env bash
# The short fuzzing run of the test command: every target for about a
# minute, side by side, from a temporary copy of the checked-in seed corpus
# (the source tree and earlier long runs stay as they are), in the `fuzz`
# preset, whose searches are the ones the Windows build ships. Exit code 1
# on any crash, leak, timeout or failed check; the input that caused it is
# kept in <build>/fuzz-findings/. The body is scripts/fuzz.sh --fresh.
#   KWU_FUZZ_SECONDS    seconds per target (default 60)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${KWU_FUZZ_SECONDS:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
KWU_FUZZ_WORKERS=1 KWU_FUZZ_PRESET=fuzz scripts/fuzz.sh --fresh "$seconds"
