#!/usr/bin/env bash
# Every command the README (README.md), the release's README.txt
# (docs/release-readme.txt), the installed users' README
# (docs/user-readme.txt) and the manual page's examples show works as they
# say. The commands are taken from the documents themselves: each line of
# README.md's sh blocks and each `keyword-updater ...` code span, each
# indented command line of README.txt and of the users' README, each line
# of the page's EXAMPLES. A command this script has no row for fails the
# check, so a new one cannot go unchecked. The tool's rows run in a fresh folder on a
# copy of samples/PureBasic.prefs (which lacks the dialog keywords), with
# keyword-updater and keyword-updater.exe on PATH as the given TOOL; the
# rest are run here too, or name the stage of scripts/test.sh that runs
# them. The README's example of a list error is compared with the tool's
# real lines.
# Usage: test-readme-commands.sh TOOL   (run by scripts/test-install.sh)
set -uo pipefail
tool="$(realpath "$1")"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo" || exit 1
# shellcheck source=tests/support/checks.sh
source tests/support/checks.sh
# shellcheck source=tests/support/keyword_table.sh
source tests/support/keyword_table.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tool" "$work/bin/keyword-updater"
ln -s "$tool" "$work/bin/keyword-updater.exe"
count="$(table_count "$repo")"

# The commands, one a line: README.md's sh blocks without their comments,
# its `keyword-updater ...` code spans, README.txt's indented command lines
# with their continuation lines ("[...") joined on.
readme_commands() {
  awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' README.md |
    sed -E 's/[[:space:]]+# .*$//'
  grep -o -E '`keyword-updater [^`]+`' README.md | tr -d '`'
}
# indented_commands FILE FIRST-WORDS: the lines indented by two spaces that
# start with one of FIRST-WORDS (an ERE), continuation lines joined on.
indented_commands() {
  awk -v first="^  ($2) [^ ]" '$0 ~ first { if (line != "") print line; line = substr($0, 3); next }
       line != "" && /^ +\[/ { sub(/^ +/, " "); line = line $0; next }
       { if (line != "") print line; line = "" }
       END { if (line != "") print line }' "$1"
}
readme_txt_commands() { indented_commands docs/release-readme.txt 'keyword-updater\.exe|Get-FileHash|sha256sum'; }
user_readme_commands() { indented_commands docs/user-readme.txt 'keyword-updater|man'; }

man_page_commands() {
  sed -n '/^\.SH EXAMPLES/,/^\.EE/p' docs/keyword-updater.1.in | grep -v '^\.' | sed 's/\\-/-/g'
}

# run LINE [FIXTURE]: the command line in a fresh folder holding
# PureBasic.prefs and in.prefs (copies of FIXTURE, else of the sample); its
# streams in $dir/out and $dir/err, its exit code in $code.
run() {
  dir="$(mktemp -d "$work/run.XXXXXX")"
  cp "${2:-samples/PureBasic.prefs}" "$dir/PureBasic.prefs"
  cp "${2:-samples/PureBasic.prefs}" "$dir/in.prefs"
  code=0
  (cd "$dir" && PATH="$work/bin:$PATH" bash -c "$1" >out 2>err </dev/null) || code=$?
}
untouched() { cmp -s "$1" samples/PureBasic.prefs; }
# The sample run through the tool once, as a real run leaves it.
cp samples/PureBasic.prefs "$work/expected.prefs"
"$tool" -q "$work/expected.prefs" || fail "the tool cannot update a copy of the sample"
real_run_text="keyword-updater: PureBasic.prefs: added $count keywords"
# The usage forms --help gives, one a line, continuation lines joined on.
usage_forms="$("$tool" --help | awk '/^$/ { exit } { sub(/^Usage:/, ""); sub(/^ +/, "") }
  /^\[/ { forms[n - 1] = forms[n - 1] " " $0; next } { forms[n++] = $0 }
  END { for (i = 0; i < n; i++) print forms[i] }')"

# check_command DOCUMENT COMMAND: the row for one command.
check_command() {
  local line="$2" what="$1: $2"
  # A synopsis line is one of --help's usage forms (the Windows tool's also
  # takes /?, which the Windows rows of tests/cli run).
  local form="${line/#keyword-updater.exe /keyword-updater }"
  form="${form/ \/? |/}"
  if [[ "$form" == *"["* || "$form" == *" | "* || "$form" == "keyword-updater --list PATH..." ]]; then
    check "$what: a usage form of --help" grep -q -x -F -- "$form" <<<"$usage_forms"
  fi
  case "$form" in
    "scripts/run.sh")
      # With no display: the command-line tool on a copy of the sample.
      code=0
      env -u DISPLAY scripts/run.sh >"$work/run.log" 2>&1 || code=$?
      check "$what: exit 0 (found $code)" test "$code" -eq 0
      check "$what: the copy then holds the dialog keywords" \
        grep -q -E 'Dialogs__ .*EndWindow__' <(tail -1 "$work/run.log")
      ;;
    "man keyword-updater")
      check "$what: scripts/test-install.sh installs the page and renders it with man -l" \
        grep -q -F 'rendered="$(MANWIDTH=80 man -l "$page"' scripts/test-install.sh
      ;;
    "scripts/test.sh")
      check "$what: this run; an executable script that parses" \
        bash -c 'test -x scripts/test.sh && bash -n scripts/test.sh'
      ;;
    "sha256sum -c SHA256SUMS")
      check "$what: run on the built archive by scripts/test-release.sh" \
        grep -q -F 'sha256sum --quiet -c SHA256SUMS' scripts/test-release.sh
      ;;
    "Get-FileHash KeywordUpdater-@VERSION@-win32.zip -Algorithm SHA256")
      pass "$what: PowerShell, not run here; sha256sum -c checks the same hash"
      ;;
    "cmake --preset native && cmake --build --preset native && ctest --preset native" | \
      "cmake --preset windows-x86 && cmake --build --preset windows-x86 && ctest --preset windows-x86")
      local preset="${line#cmake --preset }"
      preset="${preset%% *}"
      check "$what: what scripts/test.sh's stage \"preset $preset\" runs" \
        grep -q -x -F "  \"preset $preset\"" scripts/test.sh
      ;;
    "cmake --preset native-release -DKWU_BUILD_TESTS=OFF && cmake --build --preset native-release" | \
      "cmake --install build/native-release --prefix /usr/local")
      check "$what: what scripts/test-install.sh runs (tests on, a temporary prefix)" \
        grep -q -F 'cmake --install "$build" --prefix "$prefix"' scripts/test-install.sh
      ;;
    "keyword-updater [-n | --dry-run] [--check] [-q | --quiet] [-b | --backup[=CONTROL]] [-S SUFFIX] [--diff] [--] PATH...")
      pass "$what: its options run in the rows below and in tests/cli"
      ;;
    "keyword-updater --list PATH...")
      run "${form/PATH.../PureBasic.prefs}"
      check "$what: exit 0, one line for each of the sample's 8 stored keywords" \
        test "$code" -eq 0 -a "$(wc -l <"$dir/out")" -eq 8
      check "$what: nothing written" untouched "$dir/PureBasic.prefs"
      ;;
    "keyword-updater --version")
      run "$form"
      check "$what: exit 0, \"keyword-updater\" and the version" \
        bash -c "test $code -eq 0 && grep -q -x 'keyword-updater [0-9].*' '$dir/out'"
      ;;
    "keyword-updater -h | --help | --version")
      for form in -h --help --version; do
        run "keyword-updater $form"
        check "$what: $form exits 0 with text on stdout only" \
          test "$code" -eq 0 -a -s "$dir/out" -a ! -s "$dir/err"
      done
      ;;
    "keyword-updater --dry-run PureBasic.prefs")
      run "$form"
      check "$what: exit 0, says $count would be added, one line each" \
        bash -c "test $code -eq 0 && grep -q 'would add $count keywords' '$dir/out' &&
          test \$(wc -l <'$dir/out') -eq $((count + 1))"
      check "$what: nothing written" untouched "$dir/PureBasic.prefs"
      ;;
    "keyword-updater --diff PureBasic.prefs")
      run "$form"
      check "$what: exit 0, the diff's headers, one added line for each of the $count keywords' three" \
        bash -c "test $code -eq 0 && sed -n 1,2p '$dir/out' | cmp -s - <(printf '%s\n' \
          '--- PureBasic.prefs' '+++ PureBasic.prefs (updated)') &&
          test \$(grep -c '^+Keyword_' '$dir/out') -eq $count"
      check "$what: nothing written" untouched "$dir/PureBasic.prefs"
      ;;
    "keyword-updater PureBasic.prefs")
      run "$form"
      check "$what: exit 0, one line: what it added" \
        test "$code" -eq 0 -a "$(cat "$dir/out")" = "$real_run_text"
      check "$what: the file updated" cmp -s "$dir/PureBasic.prefs" "$work/expected.prefs"
      run "$form; $form"
      check "$what: run again, its line says it is up to date" \
        test "$(tail -1 "$dir/out")" = "keyword-updater: PureBasic.prefs: already up to date"
      ;;
    'keyword-updater --check -q PureBasic.prefs || echo "needs an update (or failed)"')
      run "$form"
      check "$what: on the sample it prints the echo only" \
        test "$code" -eq 0 -a "$(cat "$dir/out")" = "needs an update (or failed)" -a ! -s "$dir/err"
      check "$what: nothing written" untouched "$dir/PureBasic.prefs"
      run "keyword-updater -q PureBasic.prefs; $line"
      check "$what: on an updated file nothing at all" test "$code" -eq 0 -a ! -s "$dir/out" -a ! -s "$dir/err"
      ;;
    "keyword-updater --backup PureBasic.prefs" | "keyword-updater --backup PATH")
      run "${form/PATH/PureBasic.prefs}"
      check "$what: exit 0" test "$code" -eq 0
      check "$what: the file updated" cmp -s "$dir/PureBasic.prefs" "$work/expected.prefs"
      check "$what: PureBasic.prefs.bak holds the old bytes" untouched "$dir/PureBasic.prefs.bak"
      ;;
    "keyword-updater --backup=numbered PureBasic.prefs")
      run "$form; $form"
      check "$what: exit 0" test "$code" -eq 0
      check "$what: the file updated" cmp -s "$dir/PureBasic.prefs" "$work/expected.prefs"
      check "$what: PureBasic.prefs.~1~ holds the old bytes" untouched "$dir/PureBasic.prefs.~1~"
      check "$what: run again on the updated file, no second copy" test ! -e "$dir/PureBasic.prefs.~2~"
      ;;
    "keyword-updater - < PureBasic.prefs > updated.prefs" | "keyword-updater - <in.prefs >out.prefs")
      run "$form"
      local output="$dir/updated.prefs"
      [ -e "$dir/out.prefs" ] && output="$dir/out.prefs"
      check "$what: exit 0, the report on stderr" \
        test "$code" -eq 0 -a "$(cat "$dir/err")" = "keyword-updater: -: added $count keywords"
      check "$what: the output is the updated file" cmp -s "$output" "$work/expected.prefs"
      check "$what: the input untouched" untouched "$dir/PureBasic.prefs"
      check "$what: ... also in.prefs" untouched "$dir/in.prefs"
      run "$form" tests/fixtures/list/damaged.prefs
      check "$what: a damaged list: exit 1, nothing on stdout" \
        test "$code" -eq 1 -a ! -s "$dir/${output##*/}"
      ;;
    *)
      fail "$what: a command no row of scripts/test-readme-commands.sh checks"
      ;;
  esac
}

while IFS= read -r line; do
  [ -n "$line" ] && check_command README.md "$line"
done < <(readme_commands)
while IFS= read -r line; do
  check_command README.txt "$line"
done < <(readme_txt_commands)
while IFS= read -r line; do
  check_command "the users' README" "$line"
done < <(user_readme_commands)
while IFS= read -r line; do
  check_command "keyword-updater(1)" "$line"
done < <(man_page_commands)
# README.txt names two commands in its prose.
for line in "keyword-updater.exe --backup PATH" "keyword-updater.exe --version"; do
  if grep -q -F "$line" docs/release-readme.txt; then
    check_command README.txt "$line"
  else
    fail "README.txt no longer says \"$line\": update this check"
  fi
done

# The README's example of a list error, against the tool's own lines.
example="$(awk '/^```text$/ { inside = 1; next } /^```/ { inside = 0 } inside' README.md)"
cp tests/fixtures/list/damaged.prefs "$work/PureBasic.prefs"
(cd "$work" && "$tool" PureBasic.prefs >/dev/null 2>"$work/damaged.err")
check "README.md: the list error's line is the tool's" test "$example" = "$(cat "$work/damaged.err")"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
