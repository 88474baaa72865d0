#!/usr/bin/env bash
# A native instance and a Windows instance under Wine on one file, started
# together and staggered, each way round (see two_instances.sh).
# Usage: native_and_wine.sh NATIVE-TOOL WINDOWS-TOOL FIXTURES WORK_PARENT
# Exit 77 (skipped) when the native tool has not been built.
set -uo pipefail
native="$1"
windows="$2"
fixtures="$3"
if [ ! -x "$native" ]; then
  echo "SKIPPED: no native tool at $native (build the native preset first)"
  exit 77
fi
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/wine_session.sh
source "$safety_dir/../e2e/wine_session.sh"
session_start "$4" native-and-wine

check "native first, Wine second" \
  "$safety_dir/two_instances.sh" "$native" "wine $windows" "$fixtures" "$work" 20 wine-second
check "Wine first, native second" \
  "$safety_dir/two_instances.sh" "wine $windows" "$native" "$fixtures" "$work" 20 wine-first
[ "$failures" -eq 0 ]
