#!/usr/bin/env bash
# Smoke run of the benchmark, part of the test command: builds the `bench`
# preset, checks that the reader allocates no more than its entry list
# needs, and runs every benchmark once on the two small inputs only. It
# proves the benchmark builds and runs; its figures mean nothing. The full
# run is scripts/bench.sh. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build_dir="${KWU_BENCH_BUILD_DIR:-build/bench}"

# The generated files go into a folder of our own, removed on any exit.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target kwu-bench kwu-bench-allocations

small=settings-50KB,keywords-1000
timeout 120 "$build_dir/bench/kwu-bench-allocations" --kwu_inputs="$small"
timeout 120 "$build_dir/bench/kwu-bench" --kwu_inputs="$small" \
  --benchmark_min_time=0.01 --benchmark_color=false
