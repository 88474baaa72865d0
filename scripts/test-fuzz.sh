#!/usr/bin/env bash
# The short fuzzing run of the test command: builds the `fuzz` preset and
# runs every target for about a minute (side by side) from the checked-in
# seed corpus. The targets work on a temporary copy of the corpus, so the
# source tree does not change. Exit code 1 on any crash, leak, timeout or
# failed check; the input that caused it is kept in <build>/fuzz-findings/.
#   KWU_FUZZ_BUILD_DIR  build folder (default build/fuzz, the preset's own)
#   KWU_FUZZ_SECONDS    seconds per target (default 60)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${KWU_FUZZ_BUILD_DIR:-build/fuzz}"
seconds="${KWU_FUZZ_SECONDS:-60}"
targets=(format store merge)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  cp tests/fuzz/corpus/"$target"/* "$work/$target/corpus/"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$target" "$work/$target/corpus" \
    -dict=tests/fuzz/prefs.dict -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
    >"$work/$target/log" 2>&1 </dev/null &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -Eo '^stat::number_of_executed_units: *[0-9]+' "$work/$target/log" | grep -Eo '[0-9]+$' || echo '?')"
    echo "fuzz_$target: no findings in ${seconds}s ($runs inputs)"
  else
    status=1
    mkdir -p "$build/fuzz-findings/$target"
    cp "$work/$target/findings/"* "$build/fuzz-findings/$target/" 2>/dev/null || true
    echo "fuzz_$target: FOUND SOMETHING; input(s) kept in $build/fuzz-findings/$target/"
    tail -n 40 "$work/$target/log"
  fi
done
pids=()
exit "$status"
