#!/usr/bin/env bash
# What Windows sees of KeywordUpdater.exe before running it: a 32-bit x86
# GUI program with NX and ASLR, importing system DLLs only, carrying its
# manifest and version resources.
# Usage: check_executable_image.sh KeywordUpdater.exe VERSION
set -uo pipefail
exe="$1"
version="$2"
objdump=i686-w64-mingw32-objdump
headers="$($objdump -p "$exe")" || {
  echo "objdump cannot read $exe"
  exit 1
}
failures=0
expect() {  # expect DESCRIPTION EXTENDED-REGEX
  if grep -Eq "$2" <<<"$headers"; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

expect "PE32 image for Intel 386" 'file format pei-i386'
expect "PE32 optional header" '^Magic[[:space:]]+010b'
expect "Windows GUI subsystem" '^Subsystem[[:space:]]+00000002'
expect "NX_COMPAT" '^[[:space:]]+NX_COMPAT$'
expect "DYNAMIC_BASE" '^[[:space:]]+DYNAMIC_BASE$'
# Resource types in the root directory: 0x18 RT_MANIFEST, 0x10 RT_VERSION.
expect "manifest resource (RT_MANIFEST)" 'Entry: ID: 0x000018,'
expect "version resource (RT_VERSION)" 'Entry: ID: 0x000010,'

allowed='^(kernel32|user32|shell32|comdlg32|comctl32|ole32|msvcrt)\.dll$'
imports="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]')"
if [ -z "$imports" ]; then
  echo "FAILED: no imports found"
  failures=$((failures + 1))
fi
for dll in $imports; do
  if grep -Eq "$allowed" <<<"$dll"; then
    echo "ok: imports $dll"
  else
    echo "FAILED: imports $dll, which is not a system DLL we allow"
    failures=$((failures + 1))
  fi
done

# The manifest itself, as stored: the version 6 common controls for x86.
manifest="$(strings -n 8 "$exe" | tr -d '\r')"
for needle in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  'processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"' \
  'requestedExecutionLevel level="asInvoker"' 'PerMonitorV2,PerMonitor'; do
  if grep -qF "$needle" <<<"$(tr -s ' \n' ' ' <<<"$manifest")"; then
    echo "ok: manifest holds $needle"
  else
    echo "FAILED: manifest lacks $needle"
    failures=$((failures + 1))
  fi
done

# The version resource's strings are UTF-16: name and version, in order.
version_strings="$(strings -el "$exe" | tr '\n' ' ')"
for needle in "ProductName KeywordUpdater" "FileVersion $version" "ProductVersion $version"; do
  if grep -qF "$needle" <<<"$version_strings"; then
    echo "ok: version resource holds $needle"
  else
    echo "FAILED: version resource lacks $needle"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] && echo "all checks passed" || exit 1
