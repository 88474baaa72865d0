#!/usr/bin/env bash
# Smoke run of the benchmark, part of the test command: scripts/bench.sh on
# tiny inputs, every step once (about 10 s from a clean build directory).
# Exits non-zero on any failure, including the floor program and the tool
# leaving different bytes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
timeout 600 scripts/bench.sh --smoke "$@"
