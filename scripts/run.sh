#!/usr/bin/env bash
# Builds the program and runs it: the Windows program under Wine on Linux.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ -x scripts/run-windows-program.sh ]; then
  exec scripts/run-windows-program.sh "$@"
fi
scripts/install-deps.sh
cmake --preset native >/dev/null && cmake --build --preset native --target keyword-updater >/dev/null
echo "The Windows program is not built yet; the command-line tool is: build/native/app/keyword-updater PATH"
exec build/native/app/keyword-updater "$@"
