#!/usr/bin/env bash
# The full benchmark run behind docs/benchmarks.md: builds the `bench`
# preset (Release), checks the reader's allocations, then runs every
# benchmark on every input, each repeated, and prints the medians and the
# target ratios of this one run.
#
#   scripts/bench.sh [--kwu_inputs=NAME,...] [Google Benchmark flags]
#
# Results go to build/bench/results/: summary.md (the tables),
# allocations.md, console.txt and benchmark.json (every repetition).
# KWU_BENCH_REPETITIONS (default 5) sets the repetitions. Takes a few
# minutes and needs about 3 GB of memory and 250 MB of temporary disk.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build_dir="${KWU_BENCH_BUILD_DIR:-build/bench}"
repetitions="${KWU_BENCH_REPETITIONS:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target kwu-bench kwu-bench-allocations

results="$build_dir/results"
mkdir -p "$results"
echo "cores (nproc): $(nproc)"
"$build_dir/bench/kwu-bench-allocations" | tee "$results/allocations.md"
"$build_dir/bench/kwu-bench" \
  --benchmark_repetitions="$repetitions" --benchmark_min_time=0.5 \
  --benchmark_display_aggregates_only=true --benchmark_color=false \
  --benchmark_out="$results/benchmark.json" --benchmark_out_format=json \
  --kwu_summary="$results/summary.md" "$@" | tee "$results/console.txt"
