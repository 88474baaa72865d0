// The command-line tool's contract, one row per option, error and outcome:
// exit code, the stream that speaks, its exact first line (and for the
// outcomes users know, the whole text), and whether the file kept its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "build_version.h"
#include "cli/command_line_tool.h"
#include "cli/console_text.h"
#include "document/keywords.h"
#include "platform/native_path.h"
#include "platform/text.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/table_counts.h"
#include "tests/support/temp_files.h"
#include "tests/support/tool_run.h"

namespace {

using testing_support::fixture;
using testing_support::readBytes;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::ToolRun;

// One complete keyword with both levels. If must stay out of the built-in table: the expected
// texts say that the whole table is added to this list, and countLineAfterMerge(1) counts this
// keyword on top of it.
const std::string kList =
    "[Indentation]\nNbKeywords = 1\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n";
// Announces two keywords but holds just Keyword_0, without its Before_0 and After_0, so reading
// already stops at keyword 0 for a missing level.
const std::string kDamaged = "[Indentation]\nNbKeywords = 2\nKeyword_0 = If\n";
// Well formed, but without the Indentation group, so there is no NbKeywords to find.
const std::string kNoList = "[Other]\nx = 1\n";

// The size of the built-in table, as the lines write it.
const std::string kTableSize = std::to_string(testing_support::tableSize());
// Each file's one line, after "keyword-updater: PATH: ".
const std::string kAddedAll = "added " + kTableSize + " keywords";
const std::string kWouldAddAll = "would add " + kTableSize + " keywords";
const std::string kWouldRewriteAll = "would be rewritten to add " + kTableSize + " keywords";
const std::string kUpToDate = "already up to date";
const std::string kDamagedLine = "damaged list: Before_0 is missing";
const std::string kNoListLine = "no keyword list: there is no [Indentation] group";
const std::string kHint = "Try 'keyword-updater --help'.";
// The first line --diff prints of a file without the mark.
const std::string kLatin1Note =
    "The file has no byte-order mark and is read as Latin-1; a real run writes it as UTF-8, with "
    "the mark.";
// The Windows tool keeps its own words; natively the system's are said,
// and another program's hold only where it is the reason.
#ifdef _WIN32
const std::string kReadOnly =
    "can only be opened for reading (write-protected, or held open by another program such as "
    "the IDE)";
const std::string kMissing = "no such file";
const std::string kFolder = "is a folder, not a preference file";
#else
const std::string kReadOnly = "can only be opened for reading";
const std::string kMissing = "No such file or directory";
const std::string kFolder = "Is a directory";
#endif

// The system's words for the refusal the staged faults play (an open
// failing as EACCES natively, ERROR_ACCESS_DENIED on Windows): at the end of a line,
// and within one, without the full stop Windows ends them with.
std::string refusalWords(bool midLine) {
#ifdef _WIN32
  std::string words = platform::utf16ToUtf8(platform::systemErrorText(ERROR_ACCESS_DENIED));
#else
  std::string words = platform::utf16ToUtf8(platform::systemErrorText(EACCES));
#endif
  if (midLine && words.ends_with('.')) {
    words.pop_back();
  }
  return words;
}

// What is at PATH before the run.
enum class Setup { Nothing, Folder, File };

enum class Stream { Out, Err, None };  // None: both stay empty

struct CliCase {
  const char* name;
  std::vector<std::string> arguments;  // "%P" stands for the prepared path
  Setup setup;
  std::string content;  // Setup::File
  void (*fault)();      // staged for the run; null: none
  int code;
  Stream stream;          // the stream that speaks; the other stays empty
  std::string firstLine;  // "%P" stands for the path; empty: not checked
  // Everything after the first line (empty: nothing follows); none: not
  // checked.
  std::optional<std::string> wholeText;
  bool unchanged;  // the file keeps its bytes
};

std::string replaced(std::string text, const std::string& path) {
  // The search resumes behind the inserted path, so a path that itself contains %P is not expanded
  // again. For "a %P" and the path "/t/x" the mark is found at 2 and the next search starts at 6.
  for (std::size_t at = text.find("%P"); at != std::string::npos;
       at = text.find("%P", at + path.size())) {
    text.replace(at, 2, path);
  }
  return text;
}

std::string firstLineOf(const std::string& text) {
  // Without a line end find gives npos, and substr then returns the whole text.
  return text.substr(0, text.find('\n'));
}

std::string afterFirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  // For "A\nB\n" the break is at 1 and the result is "B\n". A text with no line end has nothing
  // after its first line; without this test npos + 1 would wrap to 0 and return the whole text.
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

int writeCalls = 0;
void failFirstWrite() {
  testing_support::onWrite([](std::size_t&) { return ++writeCalls == 1; });
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::vector<CliCase> cases() {
  const std::string usage = "Usage: keyword-updater [-n | --dry-run] [--check] [-q | --quiet]";
  const std::string version = "keyword-updater " KWU_VERSION;
  return {
      // Information, on stdout, exit 0.
      {"--help", {"--help"}, Setup::Nothing, "", nullptr, 0, Stream::Out, usage, {}, true},
      {"-h", {"-h"}, Setup::Nothing, "", nullptr, 0, Stream::Out, usage, {}, true},
      {"help wins over a path",
       {"%P", "-h"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       usage,
       {},
       true},
      {"--version", {"--version"}, Setup::Nothing, "", nullptr, 0, Stream::Out, version, {}, true},
      // On Windows "/?" asks for help; elsewhere it is a file name.
      {"/?",
       {"/?"},
       Setup::Nothing,
       "",
       nullptr,
       kWindows ? 0 : 2,
       kWindows ? Stream::Out : Stream::Err,
       kWindows ? usage : "keyword-updater: '/?': " + kMissing,
       {},
       true},

      // Bad arguments: one line naming the problem, then the hint; exit 2.
      {"no arguments",
       {},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: no PATH given",
       kHint + "\n",
       true},
      {"unknown long option",
       {"--frobnicate", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '--frobnicate'",
       kHint + "\n",
       true},
      {"unknown short option",
       {"-x", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      {"\"-\" with another path",
       {"%P", "-"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: PATH '-' (standard input) must be the only PATH",
       kHint + "\n",
       true},
      {"a suffix after -b, given as a path",
       {"-b", ".orig", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: .orig: names no file, and comes right after -b; a backup suffix is "
       "given as --suffix=.orig",
       kHint + "\n",
       true},
      {"a suffix after --backup, given as a path",
       {"-q", "--backup", "~", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: '~': names no file, and comes right after --backup; a backup suffix "
       "is given as --suffix='~'",
       kHint + "\n",
       true},
      {"a suffix attached to -b",
       {"-qb~", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-~'; a backup suffix is given as --suffix='~'",
       kHint + "\n",
       true},
      {"an unknown letter ending a bundle",
       {"%P", "-qnx"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      {"an unknown letter inside a bundle, after -b",
       {"-nbxq", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'; a backup suffix is given as --suffix=xq",
       kHint + "\n",
       true},
      {"an unknown letter inside a bundle",
       {"-nxq", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      // "=" is a letter of its own after one "-", not a value.
      {"an unknown letter \"=\"",
       {"-=", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-='",
       kHint + "\n",
       true},
      {"an unknown letter after a bare -b of its own",
       {"-b", "-x", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      // A letter is named as the character typed, not as its first byte.
      {"a letter that is not ASCII",
       {"-n\u00E9", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-\u00E9'",
       kHint + "\n",
       true},
      {"a letter that is not ASCII, after -b",
       {"-b\u00E9x", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-\u00E9'; a backup suffix is given as --suffix=\u00E9x",
       kHint + "\n",
       true},
      // Beyond U+FFFF too: both units of the pair.
      {"a letter beyond U+FFFF",
       {"-n\U0001F600", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-\U0001F600'",
       kHint + "\n",
       true},
      {"help before an unknown letter",
       {"-hx"},
       Setup::Nothing,
       "",
       nullptr,
       0,
       Stream::Out,
       usage,
       {},
       true},
      {"an unknown letter before help",
       {"-xh"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      {"an unknown long option with a value",
       {"--frob=1", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '--frob=1'",
       kHint + "\n",
       true},
      {"an empty backup suffix",
       {"--backup=", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: the backup suffix must not be empty",
       kHint + "\n",
       true},
      {"a suffix after --backup abbreviated, given as a path",
       {"--ba", ".orig", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: .orig: names no file, and comes right after --backup; a backup suffix "
       "is given as --suffix=.orig",
       kHint + "\n",
       true},
      // cp's words for --backup=CONTROL, and what is none of them.
      {"an unknown backup control",
       {"--backup=numberd", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown backup control 'numberd' (none, off, numbered, t, existing, nil, "
       "simple, never); a backup suffix is given as --suffix=numberd",
       kHint + "\n",
       true},
      {"an ambiguous backup control",
       {"--backup=n", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: backup control 'n' is ambiguous; it could be none, numbered, nil, never",
       kHint + "\n",
       true},
      {"a control in capitals is none of cp's words",
       {"--backup=Numbered", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown backup control 'Numbered' (none, off, numbered, t, existing, "
       "nil, simple, never); a backup suffix is given as --suffix=Numbered",
       kHint + "\n",
       true},
      {"a control word after -b, given as a path",
       {"-b", "numbered", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: numbered: names no file, and comes right after -b; a backup control is "
       "given as --backup=numbered",
       kHint + "\n",
       true},
      {"-S without its suffix",
       {"%P", "-S"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '-S' needs a value",
       kHint + "\n",
       true},
      {"--suffix without its suffix",
       {"%P", "--suf"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '--suffix' needs a value",
       kHint + "\n",
       true},
      {"an empty suffix for -S",
       {"--suffix=", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: the backup suffix must not be empty",
       kHint + "\n",
       true},
      // -S takes the next argument, whatever it is, as cp's does.
      {"-S takes the path as its suffix",
       {"-S", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: no PATH given",
       kHint + "\n",
       true},
      // Another letter between -b and the PATH: the PATH is one.
      {"a path after -bq",
       {"-bq", ".orig", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: .orig: " + kMissing,
       {},
       false},
      {"options after the path count",
       {"%P", "-n"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      {"--version wins over what follows",
       {"--version", "--frobnicate"},
       Setup::Nothing,
       "",
       nullptr,
       0,
       Stream::Out,
       version,
       {},
       true},
      {"a prefix of --version",
       {"--vers"},
       Setup::Nothing,
       "",
       nullptr,
       0,
       Stream::Out,
       version,
       {},
       true},
      {"--backup=SUFFIX abbreviated",
       {"--ba=.orig", "-n", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      // A suffix that would put the copy in another folder: refused before
      // anything is done, even for "-", which makes no copy.
      {"a suffix holding a slash",
       {"--backup=/../../x", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: the backup suffix must not hold a path separator",
       kHint + "\n",
       true},
      {"a suffix holding \"..\"",
       {"-q", "--backup=..", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: the backup suffix must not hold \"..\"",
       kHint + "\n",
       true},
      {"a suffix holding \"..\", with \"-\"",
       {"--suffix=x..", "-"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: the backup suffix must not hold \"..\"",
       kHint + "\n",
       true},
      // A backslash is a separator on Windows only; elsewhere a name's byte.
      {"a suffix holding a backslash",
       {"--backup=\\x", "%P"},
       Setup::File,
       kList,
       nullptr,
       kWindows ? 2 : 0,
       kWindows ? Stream::Err : Stream::Out,
       // (Natively the copy is made, as PATH\x: its line is another row's.)
       kWindows ? "keyword-updater: the backup suffix must not hold a path separator" : "",
       kWindows ? kHint + "\n" : "",
       kWindows},
      {"--list with --dry-run",
       {"--list", "-n", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: --list and --dry-run cannot be used together",
       kHint + "\n",
       true},
      {"after -- an option is a path",
       {"--", "--help"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: --help: " + kMissing,
       {},
       true},

      // Paths that are no preference file: one line, exit 2, dry run alike.
      {"missing",
       {"%P"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: " + kMissing,
       {},
       true},
      {"missing, dry run",
       {"-n", "%P"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: " + kMissing,
       {},
       true},
      {"folder",
       {"%P"},
       Setup::Folder,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: " + kFolder,
       {},
       true},
      {"empty",
       {"%P"},
       Setup::File,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: is empty, not a preference file",
       {},
       true},
      {"empty, --list",
       {"--list", "%P"},
       Setup::File,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: is empty, not a preference file",
       {},
       true},
      // The fault refuses the store's opens only; the system itself has no
      // reason to give, so the message says what failed.
      {"cannot be opened",
       {"%P"},
       Setup::File,
       kList,
       testing_support::refuseOpening,
       2,
       Stream::Err,
       "keyword-updater: %P: cannot be opened: " + refusalWords(false),
       {},
       true},

      // The keyword list: one line naming the key that failed; exit 1, dry
      // run and --list alike.
      {"damaged list",
       {"%P"},
       Setup::File,
       kDamaged,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kDamagedLine,
       "",
       true},
      {"damaged list, dry run",
       {"--dry-run", "%P"},
       Setup::File,
       kDamaged,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kDamagedLine,
       "",
       true},
      {"damaged list, --list",
       {"--list", "%P"},
       Setup::File,
       kDamaged,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kDamagedLine,
       "",
       true},
      {"no list",
       {"%P"},
       Setup::File,
       kNoList,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kNoListLine,
       "",
       true},
      {"no list, --list",
       {"--list", "%P"},
       Setup::File,
       kNoList,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kNoListLine,
       "",
       true},

      // Real runs: one line in the tool's own words, never the box's texts.
      {"update",
       {"%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kAddedAll,
       "",
       false},
      {"update after --",
       {"--", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kAddedAll,
       "",
       false},
      {"already up to date",
       {"%P"},
       Setup::File,
       fixture("merge/realistic.expected"),
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kUpToDate,
       "",
       true},
      {"nothing added, rewritten in normal form",
       {"%P"},
       Setup::File,
       fixture("merge/partial_other_case.expected").substr(3),
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: rewritten in normal form, no keywords added",
       "",
       false},
      {"read-only",
       {"%P"},
       Setup::File,
       kList,
       testing_support::refuseReadWrite,
       3,
       Stream::Err,
       "keyword-updater: %P: " + kReadOnly + ": " + refusalWords(true) + "; nothing was changed",
       {},
       true},
      {"write fails",
       {"%P"},
       Setup::File,
       kList,
       failFirstWrite,
       3,
       Stream::Err,
       "keyword-updater: %P: could not be written; nothing was changed",
       {},
       true},
      // What the store can tell of a failed flush is its own business; the
      // tool must not claim success and the bytes must stay.
      {"flush fails",
       {"%P"},
       Setup::File,
       kList,
       testing_support::failFlush,
       3,
       Stream::Err,
       "",
       {},
       true},

      // Dry runs: what a real run would do, never the success text.
      {"dry run",
       {"--dry-run", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      {"-n",
       {"-n", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      {"dry run, up to date",
       {"-n", "%P"},
       Setup::File,
       fixture("merge/realistic.expected"),
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kUpToDate,
       "",
       true},
      {"dry run, normal form only",
       {"-n", "%P"},
       Setup::File,
       fixture("merge/partial_other_case.expected").substr(3),
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: would add no keywords, only rewrite it in normal form",
       "",
       true},

      // Scripts' options: quiet, the check's exit code, GNU syntax.
      {"-q", {"-q", "%P"}, Setup::File, kList, nullptr, 0, Stream::None, "", {}, false},
      {"--check, would change",
       {"--check", "%P"},
       Setup::File,
       kList,
       nullptr,
       5,
       Stream::Out,
       "keyword-updater: %P: " + kWouldRewriteAll,
       "",
       true},
      {"--check, up to date",
       {"--check", "%P"},
       Setup::File,
       fixture("merge/realistic.expected"),
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kUpToDate,
       "",
       true},
      {"--check, normal form only",
       {"--check", "%P"},
       Setup::File,
       fixture("merge/partial_other_case.expected").substr(3),
       nullptr,
       5,
       Stream::Out,
       "keyword-updater: %P: would be rewritten in normal form, no keywords to add",
       "",
       true},
      {"--check -q, would change",
       {"--check", "-q", "%P"},
       Setup::File,
       kList,
       nullptr,
       5,
       Stream::None,
       "",
       {},
       true},
      {"--check with -n prints the dry run",
       {"--check", "-n", "%P"},
       Setup::File,
       kList,
       nullptr,
       5,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      {"--check, damaged list",
       {"--check", "%P"},
       Setup::File,
       kDamaged,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kDamagedLine,
       "",
       true},
      {"bundled -nq", {"-nq", "%P"}, Setup::File, kList, nullptr, 0, Stream::None, "", {}, true},
      {"a prefix of --dry-run",
       {"--dry", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       "keyword-updater: %P: " + kWouldAddAll,
       {},
       true},
      {"a prefix of every option is ambiguous",
       {"--=", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '--' is ambiguous; it could be '--dry-run' '--check' '--diff' "
       "'--quiet' '--backup' '--suffix' '--list' '--help' '--version'",
       kHint + "\n",
       true},
      {"a value for an option that takes none",
       {"--he=1"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '--help' takes no value",
       kHint + "\n",
       true},
      {"a value for an option without a letter, abbreviated",
       {"--vers=1"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '--version' takes no value",
       kHint + "\n",
       true},
      {"an unknown letter in a bundle",
       {"-nqx", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: unknown option '-x'",
       kHint + "\n",
       true},
      {"--list with --check",
       {"--check", "--list", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: --list and --check cannot be used together",
       kHint + "\n",
       true},

      // The stored list.
      {"--list", {"--list", "%P"}, Setup::File, kList, nullptr, 0, Stream::Out, "If 0 1", {}, true},

      // The preview: what a real run would change, as a diff on stdout;
      // nothing written, exit 0 (with --check: 5 for a change).
      {"--diff",
       {"--diff", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       kLatin1Note,
       {},
       true},
      {"--diff, up to date",
       {"--diff", "%P"},
       Setup::File,
       fixture("merge/realistic.expected"),
       nullptr,
       0,
       Stream::None,
       "",
       {},
       true},
      {"--diff --check, would change",
       {"--diff", "--check", "%P"},
       Setup::File,
       kList,
       nullptr,
       5,
       Stream::Out,
       kLatin1Note,
       {},
       true},
      {"--diff --check, up to date",
       {"--check", "--diff", "%P"},
       Setup::File,
       fixture("merge/realistic.expected"),
       nullptr,
       0,
       Stream::None,
       "",
       {},
       true},
      {"--diff -n: the diff alone",
       {"-n", "--diff", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       kLatin1Note,
       {},
       true},
      {"--diff -q",
       {"--diff", "-q", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::None,
       "",
       {},
       true},
      {"--diff -b: no copy",
       {"--diff", "-b", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       kLatin1Note,
       {},
       true},
      {"--diff, damaged list",
       {"--diff", "%P"},
       Setup::File,
       kDamaged,
       nullptr,
       1,
       Stream::Err,
       "keyword-updater: %P: " + kDamagedLine,
       "",
       true},
      {"--diff, missing",
       {"--diff", "%P"},
       Setup::Nothing,
       "",
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: %P: " + kMissing,
       {},
       true},
      {"--list with --diff",
       {"--list", "--diff", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: --list and --diff cannot be used together",
       kHint + "\n",
       true},
      {"--d: --dry-run or --diff",
       {"--d", "%P"},
       Setup::File,
       kList,
       nullptr,
       2,
       Stream::Err,
       "keyword-updater: option '--d' is ambiguous; it could be '--dry-run' '--diff'",
       kHint + "\n",
       true},
      {"--di (a prefix)",
       {"--di", "%P"},
       Setup::File,
       kList,
       nullptr,
       0,
       Stream::Out,
       kLatin1Note,
       {},
       true},
  };
}

TEST(CommandLine, EveryOptionErrorAndOutcome) {
  for (const CliCase& c : cases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::filesystem::path target = folder.root() / "the file.prefs";
    if (c.setup == Setup::Folder) {
      std::filesystem::create_directories(target);
    } else if (c.setup == Setup::File) {
      testing_support::writeBytes(target, c.content);
    }
    const std::string path = platform::utf16ToUtf8(testing_support::toText(target));
    // ("the file.prefs": quoted, for its blank.)
    const std::string shown = cli::shownPath(testing_support::toText(target));
    std::vector<std::u16string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(platform::utf8ToUtf16(replaced(argument, path)));
    }

    ToolRun run;
    writeCalls = 0;
    {
      const testing_support::ScopedFault fault(c.fault);
      run = runTool(arguments);
    }
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    const std::string& spoken = c.stream == Stream::Out ? run.out : run.err;
    const std::string& silent = c.stream == Stream::Out ? run.err : run.out;
    if (!c.firstLine.empty()) {
      EXPECT_EQ(firstLineOf(spoken), replaced(c.firstLine, shown));
    }
    if (c.stream == Stream::None) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(spoken.ends_with("\n")) << spoken;
      EXPECT_EQ(silent, "");
    }
    if (c.wholeText) {
      EXPECT_EQ(afterFirstLine(spoken), *c.wholeText);
    }
    if (c.setup == Setup::File) {
      EXPECT_EQ(readBytes(target) == c.content, c.unchanged);
    }
  }
}

#ifndef _WIN32
// Natively an argument's byte that is not UTF-8 is a letter of its own,
// named as the byte it is (escaped), and as the argument's last byte too,
// never from the argument after it.
TEST(CommandLine, ALetterThatIsNoUtf8IsNamedFromItsOwnArgument) {
  const struct {
    std::vector<std::string> bytes;
    std::string line;
  } cases[] = {
      {{"-\xff"}, "unknown option '-'$'\\377'"},
      {{"-q\xa9", "--check"}, "unknown option '-'$'\\251'"},
      {{"-b\xc3", "x"},
       "unknown option '-'$'\\303'; a backup suffix is given as --suffix=$'\\303'"},
      {{"-\xff\xfe"}, "unknown option '-'$'\\377'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::u16string> arguments;
    for (const std::string& bytes : c.bytes) {
      arguments.push_back(platform::pathFromNativeBytes(bytes));
    }
    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "keyword-updater: " + c.line + "\n" + kHint + "\n");
  }
}
#endif

// A dry run on a file that can only be read says what a real run would
// add, and that it could not write it: exit 3, the file untouched.
TEST(CommandLine, DryRunOnAReadOnlyFileShowsWhatItWouldAdd) {
  TempFolder folder;
  const auto path = folder.write(u"a.prefs", kList);
  const std::string shown = platform::utf16ToUtf8(testing_support::toText(path));
  ToolRun run;
  {
    const testing_support::ScopedFault fault(testing_support::refuseReadWrite);
    run = runTool({u"-n", testing_support::toText(path)});
  }
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(firstLineOf(run.out), "keyword-updater: " + shown + ": " + kWouldAddAll);
  EXPECT_EQ(run.err, "keyword-updater: " + shown + ": " + kReadOnly + ": " + refusalWords(true) +
                         "; a real run would fail; nothing was changed\n");
  EXPECT_EQ(readBytes(path), kList);
}

// --diff on a file that can only be read shows what a real run would
// change all the same, and says that it could not write it: exit 3.
TEST(CommandLine, DiffOfAReadOnlyFileShowsWhatItWouldChange) {
  TempFolder folder;
  const auto path = folder.write(u"a.prefs", fixture("diff/missing.prefs"));
  const std::string shown = cli::shownPath(testing_support::toText(path));
  ToolRun run;
  {
    const testing_support::ScopedFault fault(testing_support::refuseReadWrite);
    run = runTool({u"--diff", testing_support::toText(path)});
  }
  EXPECT_EQ(run.code, 3);
  const std::string diff = fixture("diff/missing.diff");
  EXPECT_EQ(run.out, "--- " + shown + "\n+++ " + shown + " (updated)\n" +
                         diff.substr(diff.find("\n@@") + 1));
  EXPECT_EQ(run.err, "keyword-updater: " + shown + ": " + kReadOnly + ": " + refusalWords(true) +
                         "; a real run would fail; nothing was changed\n");
  EXPECT_EQ(readBytes(path), fixture("diff/missing.prefs"));
}

// --diff, byte for byte (from "-", whose headers name it so): an LF file a
// real run would only put in normal form (its ends, a blank line), a file
// that lacks keywords, and one up to date, which shows nothing. On a path
// the headers name it as the tool's lines do, and nothing is written.
TEST(CommandLine, DiffShowsWhatARealRunWouldChange) {
  const struct {
    const char* input;
    const char* diff;  // none: nothing would change
  } cases[] = {
      {"diff/lf.prefs", "diff/lf.diff"},
      {"diff/missing.prefs", "diff/missing.diff"},
      {"merge/realistic.expected", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = fixture(c.input);
    const std::string diff = c.diff == nullptr ? "" : fixture(c.diff);
    const ToolRun fromInput = runTool({u"--diff", u"-"}, input);
    EXPECT_EQ(fromInput.code, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, diff);
    EXPECT_EQ(fromInput.err, "");
    EXPECT_EQ(runTool({u"--diff", u"--check", u"-"}, input).code, c.diff == nullptr ? 0 : 5);

    TempFolder folder;
    const auto path = folder.write(u"a b.prefs", input);
    const ToolRun onPath = runTool({u"--diff", testing_support::toText(path)});
    EXPECT_EQ(onPath.code, 0) << onPath.err;
    const std::string shown = cli::shownPath(testing_support::toText(path));
    EXPECT_EQ(shown, "'" + platform::utf16ToUtf8(testing_support::toText(path)) + "'");
    std::string named = diff;
    if (!named.empty()) {
      const std::string headers = "--- -\n+++ - (updated)\n";
      named.replace(named.find(headers), headers.size(),
                    "--- " + shown + "\n+++ " + shown + " (updated)\n");
    }
    EXPECT_EQ(onPath.out, named);
    EXPECT_EQ(readBytes(path), input);
  }
}

TEST(CommandLine, UpdateWritesTheMergedFile) {
  TempFolder folder;
  const auto path = folder.write(u"a.prefs", kList);
  const ToolRun r = runTool({testing_support::toText(path)});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "keyword-updater: " + platform::utf16ToUtf8(testing_support::toText(path)) +
                       ": " + kAddedAll + "\n");
  EXPECT_NE(readBytes(path).find(testing_support::countLineAfterMerge(1)), std::string::npos);
}

TEST(CommandLine, DryRunListsEveryKeywordARealRunWouldAdd) {
  TempFolder folder;
  const auto path = folder.write(u"dry.prefs", kList);
  const ToolRun r = runTool({u"--dry-run", testing_support::toText(path)});
  EXPECT_EQ(r.code, 0);
  std::string table;
  for (const document::KeywordRow& row : document::builtinKeywords()) {
    table +=
        platform::utf16ToUtf8(std::u16string(row.keyword) + u" " + document::decimal(row.before) +
                              u" " + document::decimal(row.after)) +
        "\n";
  }
  EXPECT_EQ(r.out, "keyword-updater: " + platform::utf16ToUtf8(testing_support::toText(path)) +
                       ": " + kWouldAddAll + "\n" + table);
  EXPECT_EQ(r.out.find("have been added"), std::string::npos) << "never the success text";
  EXPECT_EQ(readBytes(path), kList);
}

// The tool runs on a copy, so even a stray write could not alter the fixture; comparing the copy
// with the bytes read before shows that listing writes nothing.
TEST(CommandLine, ListPrintsTheStoredListOfAFixture) {
  TempFolder folder;
  const std::string known = fixture("list/known.prefs");
  const auto path = folder.write(u"known.prefs", known);
  const ToolRun r = runTool({u"--list", testing_support::toText(path)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, fixture("list/known.list"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readBytes(path), known);
}

TEST(CommandLine, ListOfADamagedFixtureIsTheUsualError) {
  TempFolder folder;
  const std::string damaged = fixture("list/damaged.prefs");
  const auto path = folder.write(u"damaged.prefs", damaged);
  const ToolRun r = runTool({u"--list", testing_support::toText(path)});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "keyword-updater: " + platform::utf16ToUtf8(testing_support::toText(path)) +
                       ": damaged list: Keyword_1 is missing\n");
  EXPECT_EQ(readBytes(path), damaged);
}

// Both the folder and the file have names outside ASCII, and the Japanese part does not fit into
// Latin-1 either, so a conversion that went through a single-byte character set would lose the
// path.
TEST(CommandLine, NonAsciiPathsWork) {
  TempFolder folder;
  // Opening a file for output creates no folders, so this one has to exist before write puts the
  // file into it.
  std::filesystem::create_directories(folder.root() / std::filesystem::path(u"Ünïcödé 日本"));
  const auto path = folder.write(u"Ünïcödé 日本/Préférences.prefs", kList);
  const ToolRun r = runTool({testing_support::toText(path)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(readBytes(path).find(testing_support::countLineAfterMerge(1)), std::string::npos);
}

// The system's own words where it has some: a name too long to look up.
TEST(CommandLine, PathProblemsCarryTheSystemsReason) {
  TempFolder folder;
  // The name has 306 characters, more than the 255 common file systems allow, so the system
  // rejects the name itself instead of reporting that nothing is there.
  const std::u16string path = folder.pathOf(std::u16string(300, u'a') + u".prefs");
#ifdef _WIN32
  // Windows and Wine word it differently.
  const std::string reason =
      platform::utf16ToUtf8(platform::systemErrorText(ERROR_FILENAME_EXCED_RANGE));
#else
  // The usual English text for ENAMETOOLONG.
  const std::string reason = "File name too long";
#endif
  const ToolRun r = runTool({path});
  EXPECT_EQ(r.code, 2);
  // Exact comparison: unlike a bad argument, a path problem is not followed by the hint.
  EXPECT_EQ(r.err, "keyword-updater: " + platform::utf16ToUtf8(path) +
                       ": cannot be opened: " + reason + "\n");
}

#ifndef _WIN32
// Looking up a name below a regular file fails with ENOTDIR and not with ENOENT. The message has
// to keep the two apart, since "no such file" would hide that a part of the path exists but is no
// folder.
TEST(CommandLine, AFileUsedAsAFolderIsNotCalledMissing) {
  TempFolder folder;
  folder.write(u"file", kList);
  const std::u16string path = folder.pathOf(u"file/inner.prefs");
  const ToolRun r = runTool({path});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "keyword-updater: " + platform::utf16ToUtf8(path) +
                       ": cannot be opened: Not a directory\n");
}
#endif

// A copy that cannot be made stops the write: the file keeps its bytes, no
// partial copy stays behind, exit 3, and the line names the copy's path.
TEST(CommandLine, ABackupThatCannotBeMadeLeavesTheFileAlone) {
  const struct {
    const char* name;
    void (*fault)();
  } cases[] = {
      {"the copy cannot be created", [] { testing_support::onCreate([] { return true; }); }},
      // The copy is the first thing written.
      {"writing the copy fails", failFirstWrite},
      {"flushing the copy fails", testing_support::failFlush},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder.write(u"a.prefs", kList);
    const std::string shown = platform::utf16ToUtf8(testing_support::toText(path));
    ToolRun r;
    writeCalls = 0;
    {
      const testing_support::ScopedFault fault(c.fault);
      r = runTool({u"--backup", testing_support::toText(path)});
    }
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("keyword-updater: " + shown +
                                  ": no backup copy could be made at " + shown + ".bak"))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("; nothing was changed\n")) << r.err;
    EXPECT_EQ(readBytes(path), kList);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bak"));
  }
}

// The suffix as typed, whatever it holds after the first "=" of
// --suffix=SUFFIX (or the older --backup=SUFFIX), as -S's value, attached
// or not, the option's name shortened or not.
TEST(CommandLine, TheBackupSuffixIsTakenAsTyped) {
  const struct {
    std::vector<std::u16string> options;
    std::u16string suffix;
  } cases[] = {
      {{u"--backup=.\u00E9t\u00E9"}, u".\u00E9t\u00E9"},
      {{u"--ba=.x=y"}, u".x=y"},
      {{u"--b=~\U0001F600"}, u"~\U0001F600"},
      {{u"--suffix=.\u00E9t\u00E9"}, u".\u00E9t\u00E9"},
      {{u"--su=x=y"}, u"x=y"},
      {{u"--suffix", u"~\U0001F600"}, u"~\U0001F600"},
      {{u"-S", u".\u00E9"}, u".\u00E9"},
      {{u"-S.orig"}, u".orig"},
      {{u"-qbS.\u00E9"}, u".\u00E9"},
      {{u"-bS", u"numbered"}, u"numbered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.options.front()));
    TempFolder folder;
    const auto path = folder.write(u"a.prefs", kList);
    std::vector<std::u16string> arguments = c.options;
    arguments.insert(arguments.end(), {u"-q", testing_support::toText(path)});
    const ToolRun r = runTool(arguments);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readBytes(std::filesystem::path(testing_support::toText(path) + c.suffix)), kList);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()),
                            std::filesystem::directory_iterator()),
              2);
  }
}

// The copy's name under each of cp's controls and the tool's default: the
// copies a folder holds before the run, the options, and the name the copy
// takes (none: no copy); never a name already there, nor one named after
// a control word. A simple copy whose name is taken stops the write.
TEST(CommandLine, TheBackupControlsNameTheCopyAsCpReadsThem) {
  const struct {
    const char* name;
    std::vector<std::u16string> there;  // names beside a.prefs before the run
    std::vector<std::u16string> options;
    std::u16string copy;  // the copy's name; empty: none
    int code;
  } cases[] = {
      {"-b", {}, {u"-b"}, u"a.prefs.bak", 0},
      {"-b, .bak there", {u"a.prefs.bak"}, {u"-b"}, u"a.prefs.bak.1", 0},
      {"-b, numbered copies there", {u"a.prefs.~3~"}, {u"-b"}, u"a.prefs.bak", 0},
      {"--backup alone", {}, {u"--backup"}, u"a.prefs.bak", 0},
      {"-S alone implies -b", {}, {u"-S", u".orig"}, u"a.prefs.orig", 0},
      {"--backup=.SUFFIX, the older form",
       {u"a.prefs.orig"},
       {u"--backup=.orig"},
       u"a.prefs.orig.1",
       0},
      {"numbered, none there", {}, {u"--backup=numbered"}, u"a.prefs.~1~", 0},
      {"t, one above the highest",
       {u"a.prefs.~1~", u"a.prefs.~4~"},
       {u"--backup=t"},
       u"a.prefs.~5~",
       0},
      {"a prefix of numbered", {u"a.prefs.~9~"}, {u"--backup=nu"}, u"a.prefs.~10~", 0},
      {"numbered takes no suffix", {}, {u"--backup=numbered", u"-S", u".x"}, u"a.prefs.~1~", 0},
      // Names that only look numbered, or are another file's.
      {"numbered, no copy of this file there",
       {u"a.prefs.~0~", u"a.prefs.~01~", u"a.prefs.~2x~", u"a.prefs.~7", u"a.prefs.~3~.orig",
        u"b.prefs.~8~", u"xa.prefs.~6~"},
       {u"--backup=numbered"},
       u"a.prefs.~1~",
       0},
#ifdef _WIN32
      // Windows compares names without regard to letter case.
      {"numbered, a copy named in other letters",
       {u"A.PREFS.~6~"},
       {u"--backup=numbered"},
       u"a.prefs.~7~",
       0},
#else
      {"numbered, another file's copy",
       {u"A.PREFS.~6~"},
       {u"--backup=numbered"},
       u"a.prefs.~1~",
       0},
#endif
      {"existing, no numbered copy: simple", {}, {u"--backup=existing"}, u"a.prefs.bak", 0},
      {"nil, a numbered copy there", {u"a.prefs.~2~"}, {u"--backup=nil"}, u"a.prefs.~3~", 0},
      {"existing with a suffix", {}, {u"--backup=ex", u"--suffix=~"}, u"a.prefs~", 0},
      {"simple", {u"a.prefs.~1~"}, {u"--backup=simple"}, u"a.prefs.bak", 0},
      {"never, with cp's suffix", {}, {u"--backup=never", u"-S", u"~"}, u"a.prefs~", 0},
      {"simple, its name taken: no copy, no write", {u"a.prefs.bak"}, {u"--backup=simple"}, u"", 3},
      {"none", {u"a.prefs.bak"}, {u"--backup=none"}, u"", 0},
      {"off with -b and -S", {}, {u"-b", u"--backup=off", u"-S", u".x"}, u"", 0},
      // As cp: a later -b keeps the control given.
      {"none, then -b", {}, {u"--backup=none", u"-b"}, u"", 0},
      {"the last control counts", {}, {u"--backup=none", u"--backup=t"}, u"a.prefs.~1~", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder.write(u"a.prefs", kList);
    for (const std::u16string& name : c.there) {
      folder.write(name, "another file\n");
    }
    std::vector<std::u16string> arguments = c.options;
    arguments.push_back(testing_support::toText(path));
    const ToolRun r = runTool(arguments);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string shown = platform::utf16ToUtf8(testing_support::toText(path));
    if (c.code == 0) {
      EXPECT_EQ(r.out, "keyword-updater: " + shown + ": " + kAddedAll +
                           (c.copy.empty() ? std::string()
                                           : "; the original is kept in " +
                                                 platform::utf16ToUtf8(folder.pathOf(c.copy))) +
                           "\n");
      EXPECT_NE(readBytes(path), kList);
    } else {
      EXPECT_EQ(r.err, "keyword-updater: " + shown + ": no backup copy could be made at " + shown +
                           ".bak: the name is taken; nothing was changed\n");
      EXPECT_EQ(readBytes(path), kList);
    }
    // What was there stays, the copy is the one new name.
    std::size_t names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root())) {
      const std::u16string name = testing_support::toText(entry.path().filename());
      ++names;
      if (name == c.copy) {
        EXPECT_EQ(readBytes(entry.path()), kList);
      } else if (name != u"a.prefs") {
        EXPECT_NE(std::find(c.there.begin(), c.there.end(), name), c.there.end())
            << platform::utf16ToUtf8(name);
        EXPECT_EQ(readBytes(entry.path()), "another file\n");
      }
    }
    EXPECT_EQ(names, 1 + c.there.size() + (c.copy.empty() ? 0 : 1));
  }
}

// "-" reads standard input and writes what a real run on a file holding
// those bytes leaves in it.
TEST(CommandLine, StandardInputGivesTheBytesOfARealRun) {
  const struct {
    const char* name;
    std::string line;
  } inputs[] = {
      {"realistic", kAddedAll},
      {"latin1_cr_only", kAddedAll},
      // It holds three of the table's keywords.
      {"partial_other_case",
       "added " + std::to_string(testing_support::tableSize() - 3) + " keywords"},
  };
  for (const auto& [name, line] : inputs) {
    SCOPED_TRACE(name);
    const std::string input = fixture(std::string("merge/") + name + ".prefs");
    const ToolRun r = runTool({u"-"}, input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, fixture(std::string("merge/") + name + ".expected"));
    EXPECT_EQ(r.err, "keyword-updater: -: " + line + "\n");
  }
  const std::string current = fixture("merge/realistic.expected");
  const ToolRun upToDate = runTool({u"-q", u"-"}, current);
  EXPECT_EQ(upToDate.code, 0);
  EXPECT_EQ(upToDate.out, current);
  EXPECT_EQ(upToDate.err, "");
  EXPECT_EQ(runTool({u"--check", u"-"}, kList).code, 5);
  EXPECT_EQ(runTool({u"--check", u"-"}, current).code, 0);
  const ToolRun damaged = runTool({u"-"}, kDamaged);
  EXPECT_EQ(damaged.code, 1);
  EXPECT_EQ(damaged.out, "") << "no bytes of a failed run";
  EXPECT_EQ(damaged.err, "keyword-updater: -: " + kDamagedLine + "\n");
  const ToolRun empty = runTool({u"-"}, "");
  EXPECT_EQ(empty.code, 2);
  EXPECT_EQ(empty.err, "keyword-updater: -: is empty, not a preference file\n");
}

// The copy is made before the room is counted (it takes room too); when
// the room then falls short nothing is written, and the copy goes again.
void noRoom() {
  testing_support::onFreeSpace([](std::uint64_t& freeBytes) { freeBytes = 0; });
}

TEST(CommandLine, NoBackupCopyStaysWhenNothingIsWritten) {
  TempFolder folder;
  const auto path = folder.write(u"a.prefs", kList);
  ToolRun r;
  {
    const testing_support::ScopedFault fault(noRoom);
    r = runTool({u"-b", testing_support::toText(path)});
  }
  EXPECT_EQ(r.code, 3) << r.out;
  EXPECT_NE(r.err.find("not enough free space"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(path), kList);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".bak"));
}

// Several files in one run: each in turn, its own lines, one's failure no
// stop for the others, and the exit code the most serious of theirs in
// the order 3, 2, 1, 5, 4, 0 (whichever file comes first).
TEST(CommandLine, SeveralFilesEachInTurnTheMostSeriousCode) {
  enum class File { Fresh, Current, Damaged, Missing };
  const struct {
    const char* name;
    std::vector<std::u16string> options;
    std::vector<File> files;
    void (*fault)();
    int code;
  } cases[] = {
      {"all well", {}, {File::Fresh, File::Current}, nullptr, 0},
      {"missing after damaged", {}, {File::Damaged, File::Missing, File::Fresh}, nullptr, 2},
      {"damaged after missing", {}, {File::Missing, File::Damaged}, nullptr, 2},
      {"every outcome, mixed",
       {},
       {File::Current, File::Damaged, File::Fresh, File::Missing, File::Fresh},
       nullptr,
       2},
      {"damaged and would change", {u"--check"}, {File::Fresh, File::Damaged}, nullptr, 1},
      {"would change and not", {u"--check"}, {File::Current, File::Fresh}, nullptr, 5},
      {"read-only and missing",
       {},
       {File::Missing, File::Fresh},
       testing_support::refuseReadWrite,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<std::u16string> arguments = c.options;
    std::vector<std::pair<std::filesystem::path, std::string>> written;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::u16string name = u"f" + platform::utf8ToUtf16(std::to_string(i)) + u".prefs";
      const std::string content = c.files[i] == File::Fresh ? kList
                                  : c.files[i] == File::Current
                                      ? fixture("merge/realistic.expected")
                                      : kDamaged;
      if (c.files[i] != File::Missing) {
        written.emplace_back(folder.write(name, content), content);
      }
      arguments.push_back(folder.pathOf(name));
    }
    ToolRun run;
    {
      const testing_support::ScopedFault fault(c.fault);
      run = runTool(arguments);
    }
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    // Every file was tried, each with its one line in turn, naming it: a
    // fresh one is updated unless only checked or refused.
    const bool check = !c.options.empty();
    std::string out;
    std::string err;
    for (std::size_t i = 0, w = 0; i < c.files.size(); ++i) {
      const std::string prefix =
          "keyword-updater: " + platform::utf16ToUtf8(arguments[c.options.size() + i]) + ": ";
      switch (c.files[i]) {
        case File::Missing:
          err += prefix + kMissing + "\n";
          continue;
        case File::Damaged:
          err += prefix + kDamagedLine + "\n";
          break;
        case File::Current:
          out += prefix + kUpToDate + "\n";
          break;
        case File::Fresh:
          if (c.fault != nullptr) {
            err += prefix + kReadOnly + ": " + refusalWords(true) + "; nothing was changed\n";
          } else {
            out += prefix + (check ? kWouldRewriteAll : kAddedAll) + "\n";
          }
          break;
      }
      const auto& [path, content] = written[w++];
      const bool updated = c.files[i] == File::Fresh && !check && c.fault == nullptr;
      EXPECT_EQ(readBytes(path) != content, updated) << path;
    }
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
  }
}

// With a speaker, each file's lines are said when it is done with, in
// turn, before the next file is read; nothing is left for the end.
struct Said {
  std::vector<std::pair<cli::Channel, std::string>> pieces;
};
void keep(void* context, cli::Channel channel, std::string_view text) {
  static_cast<Said*>(context)->pieces.emplace_back(channel, std::string(text));
}

TEST(CommandLine, EachFilesLinesAreSaidInTurn) {
  TempFolder folder;
  const auto first = folder.write(u"a.prefs", kList);
  const std::u16string missing = folder.pathOf(u"missing.prefs");
  const auto third = folder.write(u"c.prefs", fixture("merge/realistic.expected"));
  Said said;
  cli::ToolOutput output;
  output.speaker = {keep, &said};
  const int code = cli::runCommandLine(
      {testing_support::toText(first), missing, testing_support::toText(third)}, {}, output);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "");
  ASSERT_EQ(said.pieces.size(), 3u);
  const auto line = [](const std::u16string& path, const std::string& text) {
    return "keyword-updater: " + platform::utf16ToUtf8(path) + ": " + text + "\n";
  };
  EXPECT_EQ(said.pieces[0],
            std::make_pair(cli::Channel::Out, line(testing_support::toText(first), kAddedAll)));
  EXPECT_EQ(said.pieces[1], std::make_pair(cli::Channel::Err, line(missing, kMissing)));
  EXPECT_EQ(said.pieces[2],
            std::make_pair(cli::Channel::Out, line(testing_support::toText(third), kUpToDate)));
}

// A name is shown as it is unless a shell would take it apart, or it
// holds a control character or something that is not UTF-8, which are
// quoted as a shell takes them back: in every line that names it.
TEST(CommandLine, NamesWithControlCharactersAreQuoted) {
  const struct {
    std::u16string name;
    std::string shown;
  } cases[] = {
      {u"plain.prefs", "plain.prefs"},
      {u"plain name.prefs", "'plain name.prefs'"},
      {u"\u00dcn\u00efc\u00f6d\u00e9\u65e5\u672c.prefs",
       "\u00dcn\u00efc\u00f6d\u00e9\u65e5\u672c.prefs"},
      {u"\u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c.prefs",
       "'\u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c.prefs'"},
      {u"a\x1b[2Jb", "'a'$'\\033''[2Jb'"},
      {u"line\nbreak", "'line'$'\\n''break'"},
      {u"it's\t", "'it'\\''s'$'\\t'"},
      {u"\x7f", "$'\\177'"},
      {u"", "''"},
      // What a shell would take apart, expand or match, as ls shows it.
      {u"a$b", "'a$b'"},
      {u"a\"b", "'a\"b'"},
      {u"'", "\\'"},
      {u"~x", "'~x'"},
      {u"x~", "x~"},
      {u"#x", "'#x'"},
      {u"x#", "x#"},
      {u"{", "'{'"},
      {u"a{b}", "a{b}"},
      {u"a*b?[c]", "'a*b?[c]'"},
      {u"a=b", "'a=b'"},
      {u"a!b&c;d|e", "'a!b&c;d|e'"},
      {u"a(b)<c>", "'a(b)<c>'"},
      {u"a`b`^c", "'a`b`^c'"},
      {u"-x,y:z@w%v+u]", "-x,y:z@w%v+u]"},
#ifdef _WIN32
      // The separator of Windows paths, which its shells leave alone.
      {u"C:\\a\\b.prefs", "C:\\a\\b.prefs"},
#else
      {u"a\\b", "'a\\b'"},
#endif
      // The last code points before and after the surrogates, and the last.
      {u"\uD7FF\uE000\U0001F600\U0010FFFF", "\uD7FF\uE000\U0001F600\U0010FFFF"},
      // The first and last C1 control, and the printable characters beside
      // them; the bidirectional controls and the separators, and theirs.
      {u"\u0080\u009f", "$'\\302\\200\\302\\237'"},
      {u"a\u007e\u00a0", "a\u007e\u00a0"},
      {u"\u061c\u200e\u200f", "$'\\330\\234\\342\\200\\216\\342\\200\\217'"},
      {u"\u061b\u200d\u2010", "\u061b\u200d\u2010"},
      {u"\u202a\u202e\u2066\u2069",
       "$'\\342\\200\\252\\342\\200\\256\\342\\201\\246\\342\\201\\251'"},
      {u"\u2027\u202f\u2065\u206a", "\u2027\u202f\u2065\u206a"},
      {u"\u2028\u2029", "$'\\342\\200\\250\\342\\200\\251'"},
#ifndef _WIN32
      // Natively a byte that is not UTF-8 travels as a lone surrogate.
      {platform::pathFromNativeBytes("x\xff\xc3.prefs"), "'x'$'\\377\\303''.prefs'"},
      // Well-formed in shape only: overlong, an encoded surrogate, past
      // U+10FFFF; and a sequence cut short.
      {platform::pathFromNativeBytes("\xC0\xAF"), "$'\\300\\257'"},
      {platform::pathFromNativeBytes("\xE0\x80\x80"), "$'\\340\\200\\200'"},
      {platform::pathFromNativeBytes("\xF0\x80\x80\x80"), "$'\\360\\200\\200\\200'"},
      {platform::pathFromNativeBytes("\xED\xA0\x80"), "$'\\355\\240\\200'"},
      {platform::pathFromNativeBytes("\xF4\x90\x80\x80"), "$'\\364\\220\\200\\200'"},
      {platform::pathFromNativeBytes("a\xE2\x82"), "'a'$'\\342\\202'"},
      {platform::pathFromNativeBytes("\xE2\x82z"), "$'\\342\\202''z'"},
#else
      {u"x\xd800.prefs", "'x'$'\\355\\240\\200''.prefs'"},
      {u"\xdfff", "$'\\355\\277\\277'"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(cli::shownPath(c.name), c.shown);
  }
  // In the tool's lines, as a missing file's.
  TempFolder folder;
  const std::u16string path = folder.pathOf(
      u"a\x1b"
      u"b.prefs");
  const ToolRun run = runTool({path});
  EXPECT_EQ(run.code, 2);
  // (Windows refuses the name itself, in words of its own.)
  EXPECT_TRUE(run.err.starts_with(
      "keyword-updater: '" + platform::utf16ToUtf8(folder.pathOf(u"a")) + "'$'\\033''b.prefs': "))
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Each kind of character that is quoted, in the three places text from
// outside reaches a line: a name (as a shell would need it), an argument
// refused (always quoted), and a keyword the file holds (--list, quoted as
// a name is).
TEST(CommandLine, TextFromOutsideIsQuotedInEveryLine) {
  const struct {
    const char* kind;
    std::u16string text;   // in the name "a" + text + "z", the argument "--a" + text + "z"
    std::string name;      // the name as shown
    std::string argument;  // the argument as shown
    std::string keyword;   // the keyword's bytes, "a" + ... + "z", in a file with the mark
    std::string listed;    // the keyword as --list shows it
  } cases[] = {
      {"C0: escape", u"\x1b]0;x\a", "'a'$'\\033'']0;x'$'\\a''z'", "'--a'$'\\033'']0;x'$'\\a''z'",
       "a\x1b]0;x\az", "'a'$'\\033'']0;x'$'\\a''z'"},
      {"C0: tab", u"\t", "'a'$'\\t''z'", "'--a'$'\\t''z'", "a\tz", "'a'$'\\t''z'"},
      {"DEL", u"\x7f", "'a'$'\\177''z'", "'--a'$'\\177''z'", "a\x7fz", "'a'$'\\177''z'"},
      {"C1: CSI", u"\u009b", "'a'$'\\302\\233''z'", "'--a'$'\\302\\233''z'", "a\xC2\x9Bz",
       "'a'$'\\302\\233''z'"},
      {"C1: OSC", u"\u009d", "'a'$'\\302\\235''z'", "'--a'$'\\302\\235''z'", "a\xC2\x9Dz",
       "'a'$'\\302\\235''z'"},
      {"bidi: right-to-left override", u"\u202e", "'a'$'\\342\\200\\256''z'",
       "'--a'$'\\342\\200\\256''z'", "a\xE2\x80\xAEz", "'a'$'\\342\\200\\256''z'"},
      {"bidi: first strong isolate", u"\u2068", "'a'$'\\342\\201\\250''z'",
       "'--a'$'\\342\\201\\250''z'", "a\xE2\x81\xA8z", "'a'$'\\342\\201\\250''z'"},
      {"bidi: left-to-right mark", u"\u200e", "'a'$'\\342\\200\\216''z'",
       "'--a'$'\\342\\200\\216''z'", "a\xE2\x80\x8Ez", "'a'$'\\342\\200\\216''z'"},
      {"line separator", u"\u2028", "'a'$'\\342\\200\\250''z'", "'--a'$'\\342\\200\\250''z'",
       "a\xE2\x80\xA8z", "'a'$'\\342\\200\\250''z'"},
      {"paragraph separator", u"\u2029", "'a'$'\\342\\200\\251''z'", "'--a'$'\\342\\200\\251''z'",
       "a\xE2\x80\xA9z", "'a'$'\\342\\200\\251''z'"},
  // Natively a byte that is not UTF-8 is shown as itself; on Windows a
  // lone surrogate as the bytes it would take. The file's own such bytes
  // are read as U+FFFD.
#ifndef _WIN32
      {"not UTF-8", platform::pathFromNativeBytes("\xff"), "'a'$'\\377''z'", "'--a'$'\\377''z'",
       "a\xffz", "a\uFFFDz"},
#else
      {"not UTF-16", u"\xdc00", "'a'$'\\355\\260\\200''z'", "'--a'$'\\355\\260\\200''z'", "a\xffz",
       "a\uFFFDz"},
#endif
      {"blank", u" ", "'a z'", "'--a z'", "a z", "'a z'"},
      {"quote", u"'", "'a'\\''z'", "'--a'\\''z'", "a'z", "'a'\\''z'"},
      {"printable", u"\u00e9\u65e5", "a\u00e9\u65e5z", "'--a\u00e9\u65e5z'", "a\u00e9\u65e5z",
       "a\u00e9\u65e5z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::u16string name = u"a" + c.text + u"z";
    EXPECT_EQ(cli::shownPath(name), c.name);

    // A missing file of that name, in a folder whose own name needs no
    // quotes: its line names it quoted whole.
    TempFolder folder;
    const std::u16string folderPath = folder.pathOf(u"");  // with its separator
    const std::string at = platform::utf16ToUtf8(folderPath);
    const ToolRun missing = runTool({folderPath + name});
    EXPECT_EQ(missing.code, 2);
    const std::string shown = c.name.starts_with('\'') ? "'" + at + c.name.substr(1) : at + c.name;
    // (Windows refuses some names themselves, in words of their own.)
    EXPECT_TRUE(missing.err.starts_with("keyword-updater: " + shown + ": ")) << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

    const ToolRun refused = runTool({u"--a" + c.text + u"z"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "keyword-updater: unknown option " + c.argument + "\n" + kHint + "\n");

    const auto path = folder.write(u"k.prefs",
                                   "\xEF\xBB\xBF\r\n[Indentation]\r\nNbKeywords = 1\r\n"
                                   "Keyword_0 = " +
                                       c.keyword + "\r\nBefore_0 = 0\r\nAfter_0 = 1\r\n");
    const ToolRun listed = runTool({u"--list", testing_support::toText(path)});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, c.listed + " 0 1\n");
  }
  // A file without the mark is read as Latin-1, where a byte from 0x80 to
  // 0x9F is a C1 control.
  TempFolder folder;
  const auto latin1 = folder.write(u"latin1.prefs",
                                   "[Indentation]\nNbKeywords = 1\nKeyword_0 = a\x9bz\n"
                                   "Before_0 = 0\nAfter_0 = 1\n");
  const ToolRun listed = runTool({u"--list", testing_support::toText(latin1)});
  EXPECT_EQ(listed.out, "'a'$'\\302\\233''z' 0 1\n");
}

}  // namespace
