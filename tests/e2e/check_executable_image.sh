#!/usr/bin/env bash
# What Windows sees of one of our programs before running it: a 32-bit x86
# program for Windows 7 and later with NX and ASLR (and the relocations that
# ASLR needs), importing system DLLs only, carrying its icon, manifest and
# version resources; marked as free of structured exception handlers only
# if its code really registers none.
# Usage: check_executable_image.sh EXE VERSION gui|console
set -uo pipefail
exe="$1"
version="$2"
kind="${3:-gui}"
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
if [ "$kind" = gui ]; then
  expect "Windows GUI subsystem" '^Subsystem[[:space:]]+00000002'
else
  expect "Windows console subsystem" '^Subsystem[[:space:]]+00000003'
fi
# What the manifests support: Windows 7 (6.1) and later.
expect "subsystem version 6.1" '^MajorSubsystemVersion[[:space:]]+6$'
expect "subsystem version 6.1 (minor)" '^MinorSubsystemVersion[[:space:]]+1$'
expect "NX_COMPAT" '^[[:space:]]+NX_COMPAT$'
expect "DYNAMIC_BASE" '^[[:space:]]+DYNAMIC_BASE$'
# Without relocations Windows cannot move the image, whatever DYNAMIC_BASE says.
expect "base relocation table" '^Entry 5 [0-9a-f]{8} 0*[1-9a-f][0-9a-f]* Base Relocation Directory'
# Resource types in the root directory: 0x18 RT_MANIFEST, 0x10 RT_VERSION,
# 0x03 RT_ICON and 0x0e RT_GROUP_ICON.
expect "manifest resource (RT_MANIFEST)" '^[0-9a-f]+   Entry: ID: 0x000018,'
expect "version resource (RT_VERSION)" '^[0-9a-f]+   Entry: ID: 0x000010,'
expect "icon images (RT_ICON)" '^[0-9a-f]+   Entry: ID: 0x000003,'
expect "icon directory (RT_GROUP_ICON)" '^[0-9a-f]+   Entry: ID: 0x00000e,'

# NO_SEH promises Windows that no structured exception handler lives in the
# image. On x86 a handler is registered by linking a frame into the chain at
# fs:[0]; the runtime's C++ exceptions unwind by DWARF tables instead. So the
# flag is right exactly when no instruction touches fs:[0] and nothing is
# imported that only SEH frames use.
seh_users="$($objdump -d "$exe" | grep -cE '%fs:(0x0)?(\)|,|$)')"
seh_imports="$(grep -cE '(_except_handler|__CxxFrameHandler|RtlUnwind|_local_unwind)' <<<"$headers")"
if grep -Eq '^[[:space:]]+NO_SEH$' <<<"$headers"; then
  if [ "$seh_users" -eq 0 ] && [ "$seh_imports" -eq 0 ]; then
    echo "ok: NO_SEH, and no code touches fs:[0] nor imports an SEH helper"
  else
    echo "FAILED: NO_SEH set, but $seh_users instructions use fs:[0] and $seh_imports SEH helpers are imported"
    failures=$((failures + 1))
  fi
elif [ "$seh_users" -eq 0 ] && [ "$seh_imports" -eq 0 ]; then
  echo "FAILED: no SEH handler in the image, but NO_SEH is not set"
  failures=$((failures + 1))
else
  echo "ok: the image registers SEH handlers and NO_SEH is not set"
fi

# advapi32: the access list a backup copy takes from its original; like
# kernel32 it is a known DLL, loaded from the system folder only.
allowed='^(kernel32|user32|shell32|comdlg32|comctl32|ole32|msvcrt|advapi32)\.dll$'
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
# Both: asInvoker (else Windows takes a program named "...updater" for an
# installer and asks for administrator rights) and Windows 7 as the oldest.
needles=("version=\"$version.0\"" 'requestedExecutionLevel level="asInvoker"'
  'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"')
if [ "$kind" = gui ]; then
  needles+=('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
    'processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"' 'PerMonitorV2,PerMonitor')
fi
for needle in "${needles[@]}"; do
  if grep -qF "$needle" <<<"$(tr -s ' \n' ' ' <<<"$manifest")"; then
    echo "ok: manifest holds $needle"
  else
    echo "FAILED: manifest lacks $needle"
    failures=$((failures + 1))
  fi
done

# The version resource's strings are UTF-16: name and version, in order.
version_strings="$(strings -el "$exe" | tr '\n' ' ')"
name="$(basename "$exe")"
for needle in "ProductName KeywordUpdater" "FileVersion $version" "ProductVersion $version" \
  "OriginalFilename $name" "LegalCopyright Copyright (c) 2026 KeywordUpdater contributors"; do
  if grep -qF "$needle" <<<"$version_strings"; then
    echo "ok: version resource holds $needle"
  else
    echo "FAILED: version resource lacks $needle"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] && echo "all checks passed" || exit 1
