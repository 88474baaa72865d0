#!/usr/bin/env bash
# The short fuzzing run of the test command: every target for about a
# minute, side by side, from a temporary copy of the checked-in seed corpus
# (the source tree and earlier long runs stay as they are), in two builds
# at once: the `fuzz` preset (SSE2 searches, with the word-at-a-time ones
# checked beside them by the format target) and `fuzz-scalar`, the
# searches the Windows build ships, alone. Exit code 1 on any crash, leak,
# timeout or failed check; the input that caused it is kept in
# <build>/fuzz-findings/. The body is scripts/fuzz.sh --fresh.
#   KWU_FUZZ_SECONDS    seconds per target (default 60)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${KWU_FUZZ_SECONDS:-60}"
# Built one after the other (each build uses every core), run side by side.
for preset in fuzz fuzz-scalar; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
KWU_FUZZ_WORKERS=1 KWU_FUZZ_PRESET=fuzz scripts/fuzz.sh --fresh "$seconds" &
vector_run=$!
status=0
KWU_FUZZ_WORKERS=1 KWU_FUZZ_PRESET=fuzz-scalar scripts/fuzz.sh --fresh "$seconds" || status=1
wait "$vector_run" || status=1
exit "$status"
