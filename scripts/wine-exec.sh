#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
# CTest uses it as the emulator of the Windows build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
kwu_wine_prepare
kwu_wine_server_start
exec wine "$@" </dev/null
