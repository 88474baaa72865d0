#!/usr/bin/env bash
# Long fuzzing runs of every target, side by side:
#   scripts/fuzz.sh [seconds-per-target [target...]]
# (default 600 seconds; targets format, store and merge)
# Each target starts from the checked-in seed corpus plus what earlier long
# runs found (kept in the build folder, never in the source tree), uses
# KWU_FUZZ_WORKERS worker processes (default 3), and stops at its first
# crash, leak or failed check; the input that did it is kept under
# <build>/fuzz-artifacts/<target>/ and named at the end. Exit code 1 when
# any target found something.
#   KWU_FUZZ_BUILD_DIR  build folder of the `fuzz` preset (default build/fuzz)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-600}"
shift || true
workers="${KWU_FUZZ_WORKERS:-3}"
build="${KWU_FUZZ_BUILD_DIR:-build/fuzz}"
targets=(format store merge)
if [ "$#" -gt 0 ]; then
  targets=("$@")
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  # A leak or a check failure is a finding like a crash.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$target" "$corpus" \
    -dict=tests/fuzz/prefs.dict -fork="$workers" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
    >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    verdict="no findings"
  else
    verdict="FOUND SOMETHING: see $build/fuzz-artifacts/$target/"
    status=1
  fi
  # The last progress line holds the total executions over all workers.
  last="$(grep -E '^#[0-9]+' "$build/fuzz-$target.log" | tail -n 1 || true)"
  printf '%-7s %s\n        %s\n' "$target" "$verdict" "$last"
done
exit "$status"
