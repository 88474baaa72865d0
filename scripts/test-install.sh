#!/usr/bin/env bash
# Checks the native release build as a distribution would ship it: builds
# the native-release preset's program (its tests are the native presets'),
# installs it into a temporary prefix and checks what lands there (program,
# manual page, bash completion, the users' README, licence and change log),
# that the manual page lints clean (mandoc -T lint, groff -ww), has its
# sections and breaks no keyword name, that the installed program runs,
# that every command of the README and README.txt works with it
# (scripts/test-readme-commands.sh; its scripts/run.sh row builds the
# Windows program, which scripts/test.sh has built by then), and that
# hardening-check finds every hardening feature in it. Then it makes the
# Debian package of the same build (cpack), checks its fields and files,
# and, as root, installs it with dpkg, runs what it installed, and removes
# and purges it again, leaving none of its files behind.
# Runs alone or as a stage of scripts/test.sh. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
build="${KWU_RELEASE_BUILD_DIR:-build/native-release}"
# shellcheck source=tests/support/checks.sh
source tests/support/checks.sh
# shellcheck source=tests/support/build_version.sh
source tests/support/build_version.sh

set -e
cmake --preset native-release -B "$build" >/dev/null
# The installed program alone: the tests run in the native presets, and
# what this build adds to them, its hardening, is checked below.
cmake --build "$build" -j "${KWU_JOBS:-4}" --target keyword-updater
set +e

prefix="$(mktemp -d)"
# A package this run installed goes again however the run ends.
installed_package=""
trap '[ -z "$installed_package" ] || dpkg --purge keyword-updater >/dev/null 2>&1; rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.install.log" 2>&1 || {
  cat "$prefix.install.log"
  exit 1
}
rm -f "$prefix.install.log"
release="$(sed -n 's/^project(KeywordUpdater VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)"
version="$(expected_version . "$release")"
program="$prefix/bin/keyword-updater"
page="$prefix/share/man/man1/keyword-updater.1"
completion="$prefix/share/bash-completion/completions/keyword-updater"
docs="$prefix/share/doc/keyword-updater"

check "bin/keyword-updater installed and executable" test -x "$program"
check "share/man/man1/keyword-updater.1 installed" test -f "$page"
check "share/bash-completion/completions/keyword-updater is cli/completion/keyword-updater.bash" \
  cmp -s "$completion" cli/completion/keyword-updater.bash
for doc in README LICENSE CHANGELOG.md; do
  check "share/doc/keyword-updater/$doc installed" test -f "$docs/$doc"
done
listed="$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
check "nothing else installed (found: $listed)" test "$listed" = \
  "./bin/keyword-updater ./share/bash-completion/completions/keyword-updater ./share/doc/keyword-updater/CHANGELOG.md ./share/doc/keyword-updater/LICENSE ./share/doc/keyword-updater/README ./share/man/man1/keyword-updater.1 "
# The installed README is the users' one, not the developers' README.md,
# and tells what a user needs: every option of --help, every exit status,
# the files.
check "the installed README is docs/user-readme.txt" cmp -s "$docs/README" docs/user-readme.txt
check "every option of --help is in the installed README" bash -c '
  for option in $("$1" --help | grep -o -E -- "--[a-z-]+" | sort -u); do
    grep -q -e "$option" "$2" || { echo "missing $option"; exit 1; }
  done' _ "$program" "$docs/README"
codes="$(sed -n '/^Exit status$/,/^Files$/p' "$docs/README" | sed -n 's/^  \([0-9]\)   .*/\1/p' | tr '\n' ' ')"
check "the installed README's exit statuses are 0 to 5 (found: $codes)" test "$codes" = "0 1 2 3 4 5 "
check "the installed README names the files: PATH, PATH.bak" grep -q -E '^  PATH\.bak, ' "$docs/README"
check "the manual page names the installed README's folder" grep -q -x -F ".I \\%$docs/" "$page"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  commit_day="$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)"
else
  commit_day="$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%d)"
fi
check "the manual page carries the commit's date ($commit_day)" grep -q "^\.TH KEYWORD-UPDATER 1 \"$commit_day\"" "$page"

check "installed --version's first line is \"keyword-updater $version\"" \
  test "$("$program" --version | head -1)" = "keyword-updater $version"
check "the manual page names the version" grep -q -F "KeywordUpdater $version" "$page"
warnings="$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)"
check "groff -ww -man finds nothing to warn about${warnings:+: $warnings}" test -z "$warnings"
# mandoc's lint, down to its style messages (a NAME line over 80 bytes, a
# misplaced section, ...): not one.
lint="$(mandoc -T lint -W style "$page" 2>&1)"
lint_code=$?
check "mandoc -T lint -W style says nothing (exit $lint_code)${lint:+: $lint}" test "$lint_code" -eq 0 -a -z "$lint"
sections="$(sed -n 's/^\.SH //p' "$page" | tr -d '"' | tr '\n' ',')"
check "the manual page's sections, in order (found: $sections)" test "$sections" = \
  "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,FILES,EXAMPLES,REPORTING BUGS,SEE ALSO,"
# No keyword name (a word ending in "__") and no path of the page is broken
# at a line end, at any width: a line that ends in a hyphen must not be
# followed by the rest of one.
broken=""
for width in 40 50 60 70 80 90 100 120; do
  found="$(MANWIDTH=$width man -l "$page" 2>/dev/null | awk '
    prev ~ /[[:alnum:]](‐|-)$/ && $1 ~ /(__|^[a-z]*\/)/ { print prev " / " $1 }
    { prev = $0 }')"
  [ -n "$found" ] && broken+=" width $width: $found;"
done
check "no keyword name or path is hyphenated at a line end${broken:+:$broken}" test -z "$broken"
rendered="$(MANWIDTH=80 man -l "$page" 2>"$prefix/man.err")"
check "man -l renders the page" grep -q -E 'keyword-updater +- add the dialog-layout' <<<"$rendered"
check "man -l says nothing on stderr" test ! -s "$prefix/man.err"
check "every option of --help is in the manual page" bash -c '
  for option in $("$1" --help | grep -o -E -- "--[a-z-]+" | sort -u); do
    grep -q -- "$(sed "s/-/\\\\\\\\-/g" <<<"$option")" "$2" || { echo "missing $option"; exit 1; }
  done' _ "$program" "$page"

# Linked as docs/benchmarks.md ("Start-up") says: the C++ runtime in, the
# C library shared.
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
check "the program needs only the C library and its loader (found: $needed)" \
  test "$needed" = "ld-linux-x86-64.so.2 libc.so.6 " -o "$(uname -m)" != x86_64
# What the README tells packagers: -DKWU_STATIC_CXX_RUNTIME=OFF links the
# shared C++ runtime. Configuring is enough to read the link command.
shared_runtime="$(mktemp -d)"
if cmake --preset native-release -B "$shared_runtime" -DKWU_BUILD_TESTS=OFF -DKWU_STATIC_CXX_RUNTIME=OFF >/dev/null; then
  link="$(ninja -C "$shared_runtime" -t commands keyword-updater | tail -1)"
  check "-DKWU_STATIC_CXX_RUNTIME=OFF links the shared C++ runtime (no -static-libstdc++ in the link)" \
    bash -c 'grep -q -e " -o app/keyword-updater " <<<"$1" && ! grep -q -e "-static-libstdc++" <<<"$1"' _ "$link"
else
  fail "-DKWU_STATIC_CXX_RUNTIME=OFF: the configure failed"
fi
rm -rf "$shared_runtime"

# The installed program on a copy of the sample.
cp samples/PureBasic.prefs "$prefix/sample.prefs"
code=0
"$program" "$prefix/sample.prefs" >/dev/null 2>&1 || code=$?
check "installed program updates a copy of the sample (exit $code)" test "$code" -eq 0

# Every command the README and README.txt show, with the installed program.
if scripts/test-readme-commands.sh "$program" >"$prefix/readme.log" 2>&1; then
  pass "every command of README.md, README.txt and the manual page's examples works ($(tail -1 "$prefix/readme.log"))"
else
  fail "commands of README.md, README.txt or the manual page (scripts/test-readme-commands.sh):"
  grep FAILED "$prefix/readme.log" | sed 's/^/    /'
fi

# hardening-check (devscripts): every feature it reports must be present.
# Three it can only infer from the code it finds, and on this program and
# system they cannot show; each is accepted only with its own evidence:
# - Fortify Source: glibc fortifies a call only where the compiler knows the
#   buffer's size; ours are all std::string and std::vector buffers, so only
#   unprotected calls are found. Evidence: every compile has
#   -D_FORTIFY_SOURCE=2 with -O, and the program imports glibc's fortified
#   open (__open_2).
# - Stack clash protection: probes appear only in frames larger than a page;
#   we have none. Evidence: every compile has -fstack-clash-protection.
# - Control flow integrity: the linker marks the program IBT/SHSTK only if
#   every object is; Debian 12's C start files (Scrt1.o, crti.o) are not, so
#   no program linked here gets the mark. Evidence: all our objects carry it,
#   and Scrt1.o does not.
report="$(hardening-check "$program" 2>&1)"
echo "$report" | sed 's/^/    /'
compiles="$(grep '"command":' "$build/compile_commands.json" | grep -v googletest)"
every_compile_has() { ! grep -v -q -e "$1" <<<"$compiles"; }
feature_line() { grep -F " $1:" <<<"$report"; }
for feature in 'Position Independent Executable' 'Stack protected' 'Read-only relocations' 'Immediate binding'; do
  line="$(feature_line "$feature")"
  check "hardening-check: $feature (${line#*: })" grep -q ': yes' <<<"$line"
done
line="$(feature_line 'Fortify Source functions')"
if grep -q ': yes' <<<"$line"; then
  pass "hardening-check: Fortify Source functions (${line#*: })"
else
  check "hardening-check: Fortify Source functions (${line#*: }): -D_FORTIFY_SOURCE=2 and -O in every compile, __open_2 imported" \
    bash -c 'grep -q "only unprotected functions found" <<<"$1" && ! grep -v -q -e "-D_FORTIFY_SOURCE=2" <<<"$2" &&
      ! grep -v -q -E -e "-O[123s]" <<<"$2" && nm -D "$3" | grep -q " U __open_2@"' _ "$line" "$compiles" "$program"
fi
line="$(feature_line 'Stack clash protection')"
if grep -q ': yes' <<<"$line"; then
  pass "hardening-check: Stack clash protection (${line#*: })"
else
  check "hardening-check: Stack clash protection (${line#*: }): -fstack-clash-protection in every compile" \
    bash -c 'grep -q "unknown, no -fstack-clash-protection instructions found" <<<"$1"' _ "$line"
  check "  ... and -fstack-clash-protection is in every compile" every_compile_has -fstack-clash-protection
fi
line="$(feature_line 'Control flow integrity')"
if grep -q ': yes' <<<"$line"; then
  pass "hardening-check: Control flow integrity (${line#*: })"
elif [ "$(uname -m)" = x86_64 ]; then
  start_files="$(g++ -print-file-name=Scrt1.o)"
  unmarked="$(find "$build/app" "$build/prefs" "$build/platform" "$build/desktop" -name '*.o' \
    -exec sh -c 'readelf -n "$1" | grep -q "x86 feature: IBT, SHSTK" || echo "$1"' _ {} \;)"
  check "hardening-check: Control flow integrity (${line#*: }): all our objects are marked IBT/SHSTK${unmarked:+ (not: $unmarked)}" \
    test -z "$unmarked"
  check "  ... and the system's $start_files is not, so the link cannot be" \
    bash -c '! readelf -n "$1" | grep -q "x86 feature: IBT"' _ "$start_files"
else
  pass "hardening-check: Control flow integrity does not apply on $(uname -m)"
fi

# The Debian package of this build (cmake/package.cmake): what cmake
# --install lays out, under /usr, with the build's version.
arch="$(dpkg --print-architecture)"
deb="$prefix/deb/keyword-updater_${version}_$arch.deb"
if cpack --config "$build/CPackConfig.cmake" -B "$prefix/deb" >"$prefix/cpack.log" 2>&1; then
  pass "cpack makes the Debian package"
else
  fail "cpack failed:"
  sed 's/^/    /' "$prefix/cpack.log"
fi
check "the package is named ${deb##*/}" test -f "$deb"
field() { dpkg-deb --field "$deb" "$1" 2>/dev/null; }
check "Package: keyword-updater" test "$(field Package)" = keyword-updater
check "Version: the build's, $version (found: $(field Version))" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Maintainer: a name and an address (found: $(field Maintainer))" \
  grep -q -x -E '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' <<<"$(field Maintainer)"
check "Description: a summary line and a longer text" test "$(field Description | wc -l)" -ge 3
# The program needs only the C library (its NEEDED entries, above), so the
# package depends on that alone, at the version dpkg-shlibdeps finds.
depends="$(field Depends)"
check "Depends: the C library alone (found: $depends)" \
  grep -q -x -E 'libc6(\.1)? \(>= [0-9][0-9.]*\)' <<<"$depends"
packed="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')"
check "the package holds what cmake --install lays out, under /usr (found: $packed)" test "$packed" = \
  "./usr/bin/keyword-updater ./usr/share/bash-completion/completions/keyword-updater ./usr/share/doc/keyword-updater/CHANGELOG.md ./usr/share/doc/keyword-updater/LICENSE ./usr/share/doc/keyword-updater/README ./usr/share/man/man1/keyword-updater.1 "

# Installed with dpkg, as a user would: only as root, and only where it
# replaces nothing of this machine's own.
files=()
for file in $packed; do
  files+=("${file#.}")
done
taken=""
for file in "${files[@]}"; do
  [ ! -e "$file" ] || taken+=" $file"
done
package_status() { dpkg-query --show --showformat='${Status}' keyword-updater 2>/dev/null; }
# logged COMMAND...: its output shown only when it fails.
logged() {
  "$@" >"$prefix/logged.log" 2>&1 || {
    sed 's/^/    /' "$prefix/logged.log"
    return 1
  }
}
status="$(package_status)"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root (dpkg -i)"
elif [ -n "$status" ] && [ "${status##* }" != not-installed ]; then
  echo "SKIPPED: dpkg has a keyword-updater package on this machine ($status); it is left alone"
elif [ -n "$taken" ]; then
  echo "SKIPPED: this machine has files the package would replace:$taken"
else
  installed_package=1
  check "dpkg -i installs the package" logged dpkg -i "$deb"
  check "dpkg says it is installed, at $version" \
    test "$(package_status) $(dpkg-query --show --showformat='${Version}' keyword-updater)" = \
    "install ok installed $version"
  cp samples/PureBasic.prefs "$prefix/package.prefs"
  code=0
  /usr/bin/keyword-updater "$prefix/package.prefs" >/dev/null 2>&1 || code=$?
  check "/usr/bin/keyword-updater updates a copy of the sample (exit $code)" test "$code" -eq 0
  check "  ... which then holds the dialog keywords" grep -q 'EndDialogs__' "$prefix/package.prefs"
  check "man -w keyword-updater finds /usr/share/man/man1/keyword-updater.1" \
    test "$(man -w keyword-updater 2>/dev/null)" = /usr/share/man/man1/keyword-updater.1
  check "the installed manual page names /usr/share/doc/keyword-updater/" \
    grep -q -x -F '.I \%/usr/share/doc/keyword-updater/' /usr/share/man/man1/keyword-updater.1
  check "/usr/share/doc/keyword-updater/README is docs/user-readme.txt" \
    cmp -s /usr/share/doc/keyword-updater/README docs/user-readme.txt
  # The completion as bash-completion loads it on first use, by the
  # command's name: the options of --help after "-", and for a PATH the
  # preference files and folders, or any file where none matches.
  mkdir -p "$prefix/complete/folder" "$prefix/complete/plain"
  touch "$prefix/complete/a.prefs" "$prefix/complete/B.PREFS" "$prefix/complete/notes.txt" \
    "$prefix/complete/plain/notes.txt"
  complete_words() {  # complete_words FOLDER WORD...: the offers for the last word, sorted
    (cd "$1" && shift && bash -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion keyword-updater || exit 1
      COMP_WORDS=(keyword-updater "$@")
      COMP_CWORD=$#
      COMP_LINE="${COMP_WORDS[*]}"
      COMP_POINT=${#COMP_LINE}
      _keyword_updater keyword-updater "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$@")
  }
  # The options --help lists, one a line ("  -n, --dry-run  ...", "      --  ...",
  # "  -S, --suffix=SUFFIX": one that needs a value is offered with its "=").
  long_options="$(/usr/bin/keyword-updater --help | sed -n -E 's/^ +(-[a-zA-Z], )?(--[a-z-]*=?).*/\2/p' |
    LC_ALL=C sort | tr '\n' ' ')"
  offers="$(complete_words "$prefix/complete" --)"
  check "completion: \"--\" offers every long option --help lists, \"--\" among them (found: $offers)" \
    test "$offers" = "$long_options"
  offers="$(complete_words "$prefix/complete" --ba)"
  check "completion: \"--ba\" gives --backup (found: $offers)" test "$offers" = "--backup "
  offers="$(complete_words "$prefix/complete" --backup=n)"
  check "completion: \"--backup=n\" gives cp's words that begin so (found: $offers)" \
    test "$offers" = "never nil none numbered "
  offers="$(complete_words "$prefix/complete" -S "")"
  check "completion: after -S a suffix is the user's own word (found: $offers)" test -z "$offers"
  offers="$(complete_words "$prefix/complete" -n "")"
  check "completion: a PATH is a preference file or a folder (found: $offers)" test "$offers" = "B.PREFS a.prefs folder plain "
  offers="$(complete_words "$prefix/complete" -- -)"
  check "completion: after \"--\" a word that starts with \"-\" is a PATH (found: $offers)" test -z "$offers"
  offers="$(complete_words "$prefix/complete/plain" "")"
  check "completion: with no preference file, any file (found: $offers)" test "$offers" = "notes.txt "

  check "dpkg -r removes the package" logged dpkg -r keyword-updater
  left=""
  for file in "${files[@]}" /usr/share/doc/keyword-updater; do
    [ ! -e "$file" ] || left+=" $file"
  done
  check "every file it installed is gone${left:+ (left:$left)}" test -z "$left"
  check "dpkg --purge then finishes it" logged dpkg --purge keyword-updater
  status="$(package_status)"
  check "dpkg has it no more (status: ${status:-none})" test -z "$status" -o "${status##* }" = not-installed
  installed_package=""
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
