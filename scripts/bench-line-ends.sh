#!/usr/bin/env bash
# The line-end part of scripts/bench.sh: the native tool of the bench build
# and the Windows tool under Wine on the same generated files with CR LF,
# LF, lone CR, LF CR, CR CR LF and mixed ends, about 1 MB and 10 MB
# (scripts/line-ends.sh: medians, each as a ratio to the CR LF file of the
# same size and, for the Windows tool, to the native tool, in one run).
#   scripts/bench-line-ends.sh BENCH_BUILD_DIR OUT_CSV ROUNDS [LINES]
# LINES defaults to 80000,800000 (about 1 and 10 MB).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# -ge 3 ] || {
  echo "usage: $0 BENCH_BUILD_DIR OUT_CSV ROUNDS [LINES]" >&2
  exit 2
}
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j 4 --target keyword-updater >/dev/null
scripts/line-ends.sh "$2" "$3" "${4:-80000,800000}" native="$1/app/keyword-updater" \
  windows=wine:build/windows-x86/app/keyword-updater.exe
