// Every text a run is told by, for both front ends: the merge's own
// message, and one row per outcome for the file (the Windows program's box
// and the console tool's line and exit code side by side, so that neither
// can drift from the other), and the console tool's own texts beside
// them. Texts are kept as lines; each front end joins them its own way
// (gui/box_texts, cli/console_text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/keyword_merge.h"
#include "update/exit_codes.h"
#include "update/outcome.h"
#include "update/update.h"

namespace update {

struct Message {
  std::u16string title;
  std::vector<std::u16string> lines;
};

// One outcome as every front end tells it, with the report's numbers and
// the system's words for its code already in.
struct Row {
  // The Windows program's box at the end of the run; none (an empty
  // title) when the box shown before writing stands, or the run ends
  // without a word.
  std::u16string boxTitle;
  std::u16string boxProblem;  // its first line
  std::u16string boxResult;   // its last line, after an empty one
  // The console's one line after "keyword-updater: PATH: ", on stdout for
  // exit code 0, else on stderr: as a real run says it, a dry run (-n)
  // and a check (--check alone). Empty: nothing (the list of --list is
  // the run's own text).
  std::string line;
  std::string dryRunLine;
  std::string checkLine;
  int exitCode = kExitUpdated;
};

Row rowOf(const Report& report);

// The merge's own message, the box shown before writing: one of the two
// list errors, or the count added.
Message mergeMessage(const document::MergeOutcome& merge);

// The console tool's own texts: keywords one "keyword before after" line
// each (--list, and after a dry run's line), and what follows a line.
std::string keywordLines(const std::vector<document::KeywordEntry>& entries);
// A dry run's line for a file whose plan adds `added` keywords, also one
// that could not be written.
std::string wouldAddLine(std::int64_t added);
// "{backup}" is where the copy's name goes.
// After a file's line, where a copy made for the run is there: the success
// line's, and a failure's (above all where the file may be damaged and the
// copy is the only whole form of the original).
constexpr std::string_view kBackupKeptLine = "; the original is kept in {backup}";
constexpr std::string_view kNoBackupLine = "no backup copy could be made at {backup}";
constexpr std::string_view kOutputIntoTheFileLine =
    "the output would be written into the file itself";

// `text` with its first `marker` replaced by `value`.
std::string filledIn(std::string_view text, std::string_view marker, std::string_view value);

}  // namespace update
