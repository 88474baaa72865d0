#!/usr/bin/env bash
# The built programs say which build they are, as git says of the tree they
# were built from (tests/support/build_version.sh): the command-line tool's
# --version (the Windows tool under Wine) in the GNU form, its copyright
# line the one LICENSE holds; for the Windows programs also the version
# resource, its strings with the whole text and its numeric fields with the
# release's numbers and the commits past it.
# Usage: program_version.sh SOURCE-DIR RELEASE TOOL [WINDOWS-PROGRAM...]
#   TOOL: keyword-updater, or keyword-updater.exe (then run under Wine);
#   WINDOWS-PROGRAM: further .exe files whose version resource to check.
set -uo pipefail
source_dir="$1"
release="$2"
tool="$3"
shift 3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=tests/support/build_version.sh
source "$here/../support/build_version.sh"

expected="$(expected_version "$source_dir" "$release")"
echo "git says of the tree: $expected"
case "$tool" in
  *.exe) reported="$("$here/../../scripts/wine-exec.sh" "$tool" --version 2>/dev/null | tr -d '\r')" ;;
  *) reported="$("$tool" --version </dev/null 2>/dev/null)" ;;
esac
first="$(head -1 <<<"$reported")"
if [ "$first" = "keyword-updater $expected" ]; then
  pass "$(basename "$tool") --version's first line is \"keyword-updater $expected\""
else
  # The build asks git again each time; a tree changed or committed since
  # then is told apart from a wrong version by building again.
  fail "$(basename "$tool") --version's first line is \"$first\", not \"keyword-updater $expected\"" \
    "(if the tree changed since the last build, build again)"
fi
copyright="$(grep -m1 '^Copyright ' "$source_dir/LICENSE")"
check "  ... then LICENSE's \"$copyright\", the licence and the warranty" \
  test "$(tail -n +2 <<<"$reported")" = "$copyright
Licence MIT: see LICENSE, or LICENSE.txt in the Windows archive.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."

# VS_FIXEDFILEINFO: after its signature FEEF04BD and the structure's
# version, FileVersionMS (minor, major as 16-bit words), FileVersionLS
# (fourth, patch), then the same for the product version.
fixed_fields() {  # fixed_fields EXE: "major.minor.patch.fourth major.minor.patch.fourth"
  local words i
  read -r -a words <<<"$(wrestool -x --raw --type=16 "$1" | od -An -v -tx2 | tr '\n' ' ')"
  for ((i = 0; i + 11 < ${#words[@]}; i++)); do
    if [ "${words[i]}" = 04bd ] && [ "${words[i + 1]}" = feef ]; then
      printf '%d.%d.%d.%d %d.%d.%d.%d' "0x${words[i + 5]}" "0x${words[i + 4]}" "0x${words[i + 7]}" \
        "0x${words[i + 6]}" "0x${words[i + 9]}" "0x${words[i + 8]}" "0x${words[i + 11]}" "0x${words[i + 10]}"
      return
    fi
  done
}
numbers="$(expected_numbers "$expected")"
for exe in "$tool" "$@"; do
  case "$exe" in *.exe) ;; *) continue ;; esac
  name="$(basename "$exe")"
  strings="$(strings -el "$exe" | tr '\n' ' ')"
  for field in FileVersion ProductVersion; do
    check "$name: the version resource's $field is \"$expected\"" grep -qF " $field $expected " <<<" $strings"
  done
  fields="$(fixed_fields "$exe")"
  check "$name: the fixed file and product versions are $numbers (found: $fields)" \
    test "$fields" = "$numbers $numbers"
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
