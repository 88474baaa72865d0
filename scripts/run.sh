#!/usr/bin/env bash
# The README's run command: builds KeywordUpdater.exe and runs it (under
# Wine on Linux; without a display, the command-line tool on a sample).
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/run-windows-program.sh" "$@"
