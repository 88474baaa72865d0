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
enum class Wording : std::uint8_t { RealRun, DryRun, Check };

// One line for the file, naming it: on stdout when it went well, else on
// stderr; a dry run's is followed by the keywords it would add, one
// "keyword before after" line each, and --list's text is the list alone.
// `backup`: the copy asked for, when one was tried (it is named when made,
// and when it could not be made, why).
ConsoleText consoleText(const update::Report& report, Wording wording,
                        const std::optional<BackupCopy>& backup = std::nullopt);

// The exit code of a run: its outcome's row.
int exitCodeOf(const update::Report& report);

// `path` as the tool's lines name it: as it is, unless it holds a control
// character or something that is not UTF-8 (the encoding of every text
// the tool writes), which are quoted as a shell would take them back:
// 'a'$'\033''b'.
std::string shownPath(std::u16string_view path);

// The console line for a standard stream that is the preference file
// itself, where nothing may be said.
std::string outputIntoTheFile(std::u16string_view path);

}  // namespace cli
