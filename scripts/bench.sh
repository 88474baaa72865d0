#!/usr/bin/env bash
# The benchmark behind docs/benchmarks.md, in one command:
#
#   scripts/bench.sh [--smoke] [Google Benchmark flags]
#
# Builds the `bench` preset (Release, hardened and linked as native-release),
# checks the reader's allocations, runs the in-process benchmarks
# (kwu-bench, Google Benchmark, every repetition kept as JSON), then the
# whole-process cases (scripts/bench-process.sh: the tool against kwu-floor
# on generated 50 KB, 1 MB, 10 MB and 100 MB files, its peak memory with
# 1,000,000 stored keywords, and the hostile files: 2,000,000 groups of one
# key, one line of 200,000,000 bytes), and prints the figures and the target ratios
# of this one run (bench/ratios.py), and the line-end cases
# (scripts/bench-line-ends.sh: the native tool and the Windows tool under
# Wine). Results go to build/bench/results/: summary.md, allocations.md,
# benchmark.json, process.csv, console.txt, line-ends.md, line-ends.csv.
#
# KWU_BENCH_BEFORE_COMMIT=COMMIT also builds the tool of that commit (from
# `git archive`, hardened the same way) and runs it in the same
# whole-process rounds as `before`: before and after from one run.
#
# --smoke is what scripts/test-bench-smoke.sh runs inside the test command:
# the same steps on tiny inputs, each once; it proves that everything
# builds, runs, leaves the right bytes and gives every figure, and judges
# no target: its figures mean nothing.
#
# KWU_BENCH_REPETITIONS (default 5) and KWU_BENCH_ROUNDS (whole-process
# rounds, default 11) set the repetitions. The full run takes about
# 6 minutes and needs about 3 GB of memory and 600 MB of disk.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build_dir="${KWU_BENCH_BUILD_DIR:-build/bench}"

if [ "${1:-}" = --smoke ]; then
  shift
  inputs=(--kwu_inputs=settings-50KB,keywords-1000)
  gbench=(--benchmark_min_time=0.01)
  rounds=1
  cases=(50000 keywords=1000 groups=1000 line=100000)
  line_counts=2000
  judge=(--smoke)
else
  inputs=()
  gbench=(--benchmark_repetitions="${KWU_BENCH_REPETITIONS:-5}" --benchmark_min_time=0.5
    --benchmark_display_aggregates_only=true)
  rounds="${KWU_BENCH_ROUNDS:-11}"
  cases=(50000 1000000 10000000 100000000 keywords=1000000 groups=2000000 line=200000000)
  line_counts=80000,800000
  judge=()
fi

# /usr/bin/time and python3 come from there.
scripts/install-deps.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j 4 --target kwu-bench kwu-bench-allocations kwu-bench-input \
  kwu-bench-run kwu-floor keyword-updater

if [ -n "${KWU_BENCH_BEFORE_COMMIT:-}" ]; then
  before_tree="$work/before-tree"
  mkdir -p "$before_tree"
  git archive "$KWU_BENCH_BEFORE_COMMIT" | tar -x -C "$before_tree"
  cmake -S "$before_tree" -B "$before_tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=g++ -DKWU_HARDEN=ON -DKWU_BUILD_TESTS=OFF >/dev/null
  cmake --build "$before_tree/build" -j 4 --target keyword-updater >/dev/null
  export KWU_BENCH_BEFORE="$before_tree/build/app/keyword-updater"
fi

results="$build_dir/results"
mkdir -p "$results"
"$build_dir/bench/kwu-bench-allocations" "${inputs[@]}" | tee "$results/allocations.md"
"$build_dir/bench/kwu-bench" "${inputs[@]}" "${gbench[@]}" --benchmark_color=false \
  --benchmark_out="$results/benchmark.json" --benchmark_out_format=json "$@" |
  tee "$results/console.txt"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
scripts/bench-process.sh "$build_dir" "$results/process.csv" "$rounds" "${cases[@]}"
scripts/bench-line-ends.sh "$build_dir" "$results/line-ends.csv" "$rounds" "$line_counts" |
  tee "$results/line-ends.md"
{
  echo "Tree: $(git describe --always --dirty 2>/dev/null || echo unknown)${KWU_BENCH_BEFORE_COMMIT:+ (before: $KWU_BENCH_BEFORE_COMMIT)};" \
    "nproc: $(nproc); load average before/after the whole-process runs: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  python3 bench/ratios.py "${judge[@]}" "$results/benchmark.json" "$results/process.csv"
} | tee "$results/summary.md"
