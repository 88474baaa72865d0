// What the console tool prints and the exit code it ends with, built from
// a run's report: UTF-8, lines ending in "\n".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/backup_copy.h"
#include "update/update.h"

namespace cli {

struct ConsoleText {
  std::string out;
  std::string err;
};

// Which of its outcome's lines a run says: a real run's (and --list's), a
// dry run's (-n, with --check too), or a check's (--check alone).
enum class Wording : std::uint8_t { RealRun, DryRun, Check, Preview };

// One line for the file, naming it: on stdout when it went well, else on
// stderr; a dry run's is followed by the keywords it would add, one
// "keyword before after" line each, and --list's text is the list alone.
// `backup`: the copy asked for, when one was tried (it is named when made,
// and when it could not be made, why). A preview's stdout is its diff
// (update/diff_text.h), which is not made here: only its failures are.
ConsoleText consoleText(const update::Report& report, Wording wording,
                        const std::optional<BackupCopy>& backup = std::nullopt);

// The exit code of a run: its outcome's row.
int exitCodeOf(const update::Report& report);

// `path` as the tool's lines name it: as it is, unless a shell would take
// it apart ('a b.prefs', 'it'\''s') or it holds a character that is
// escaped, such as a control character or a byte that is not UTF-8
// ('a'$'\033''b'); see update/shell_quoting.h.
std::string shownPath(std::u16string_view path);

// An argument as a line about it names it: always quoted, as the GNU
// tools' messages do ('--frobnicate').
std::string shownArgument(std::u16string_view argument);

// The console line for a standard stream that is the preference file
// itself, where nothing may be said.
std::string outputIntoTheFile(std::u16string_view path);

}  // namespace cli
