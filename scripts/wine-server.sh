#!/usr/bin/env bash
# The Windows build's tests share one warm wineserver in the project's
# prefix: CTest starts it before the first of them and stops it after the
# last (the wine_server fixture in tests/CMakeLists.txt).
#   scripts/wine-server.sh start|stop
set -euo pipefail
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
case "${1:-}" in
  start) kwu_wine_prepare && kwu_wine_server_start ;;
  stop) kwu_wine_server_stop ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
