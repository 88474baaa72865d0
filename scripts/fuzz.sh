#!/usr/bin/env bash
# Fuzzing runs of every target, side by side: the long runs, and (with
# --fresh) the short run of the test command.
#   scripts/fuzz.sh [--fresh] [seconds-per-target [target...]]
# (default 600 seconds; targets format, store and merge)
#
# Without --fresh, each target starts from the checked-in seed corpus plus
# what earlier long runs found (kept in <build>/fuzz-corpus/, never in the
# source tree) and keeps what it finds there; inputs that crash, leak or
# fail a check land in <build>/fuzz-artifacts/<target>/.
# With --fresh, each target works on a temporary copy of the seed corpus,
# so nothing of earlier runs is used or kept, and a finding is copied to
# <build>/fuzz-findings/<target>/.
# Each target stops at its first finding. Exit code 1 when any target found
# something.
#   KWU_FUZZ_PRESET     the preset (default fuzz)
#   KWU_FUZZ_BUILD_DIR  build folder (default build/<preset>)
#   KWU_FUZZ_WORKERS    worker processes per target (default 3; 1 runs in-process)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fresh=0
if [ "${1:-}" = "--fresh" ]; then
  fresh=1
  shift
fi
seconds="${1:-600}"
shift || true
workers="${KWU_FUZZ_WORKERS:-3}"
preset="${KWU_FUZZ_PRESET:-fuzz}"
build="${KWU_FUZZ_BUILD_DIR:-build/$preset}"
targets=(format store merge)
if [ "$#" -gt 0 ]; then
  targets=("$@")
fi
# shellcheck source=scripts/sanitizer-options.sh
source scripts/sanitizer-options.sh

cmake --preset "$preset" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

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

parallel=()
if [ "$workers" -gt 1 ]; then
  parallel=(-fork="$workers")
fi

for target in "${targets[@]}"; do
  if [ "$fresh" -eq 1 ]; then
    corpus="$work/$target/corpus"
    artifacts="$work/$target/findings"
    mkdir -p "$corpus" "$artifacts"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
  else
    corpus="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  fi
  "$build/tests/fuzz/fuzz_$target" "$corpus" "${parallel[@]}" \
    -dict=tests/fuzz/prefs.dict -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$work/$target.log" 2>&1 </dev/null &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="$work/$target.log"
  if wait "${pids[$i]}"; then
    # In-process runs end with their statistics; forked runs with the
    # last progress line, which counts the inputs of every worker.
    runs="$(grep -Eo '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' ||
      grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -Eo '^#[0-9]+' | tr -d '#' || echo '?')"
    echo "fuzz_$target ($preset): no findings in ${seconds}s (${runs:-?} inputs)"
  else
    status=1
    if [ "$fresh" -eq 1 ]; then
      mkdir -p "$build/fuzz-findings/$target"
      cp "$work/$target/findings/"* "$build/fuzz-findings/$target/" 2>/dev/null || true
      kept="$build/fuzz-findings/$target/"
    else
      kept="$build/fuzz-artifacts/$target/"
    fi
    echo "fuzz_$target ($preset): FOUND SOMETHING; input(s) kept in $kept"
    tail -n 40 "$log"
  fi
  cp "$log" "$build/fuzz-$target.log"
done
pids=()
exit "$status"
