// The texts both front ends tell a run by: the merge's own message, and
// one row per outcome for the file (the Windows program's box and the
// console tool's line and exit code side by side, so that neither can
// drift from the other). Texts are kept as lines; each front end joins them
// its own way (gui/box_texts, cli/console_text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/decimal.h"
#include "app/exit_codes.h"
#include "app/keyword_merge.h"
#include "app/update_pipeline.h"
#include "prefs/close_status.h"

namespace app {

struct Message {
  std::u16string title;
  std::vector<std::u16string> lines;
};

// One outcome for the file, as every front end tells it: one row each.
struct FileOutcome {
  // The Windows program's box; an empty title: none (the box shown before
  // writing stands).
  std::u16string_view boxTitle;
  std::u16string_view boxProblem;  // its first line
  std::u16string_view boxResult;   // its last line, after an empty one
  // The console's line after "keyword-updater: PATH: "; empty: the run's
  // own text on stdout.
  std::string_view line;
  // What a dry run says instead, for an outcome found before writing.
  std::string_view dryRunLine;
  int exitCode = kExitUpdated;
};

// The row of each status closing the store can end in.
FileOutcome closeOutcome(prefs::CloseStatus status);

// The row of a write the front end stopped before closing (the console
// tool, when no backup copy could be made).
FileOutcome stoppedBeforeWritingOutcome();

// The row of a file that can only be opened for reading, found at open,
// before anything is written. Its lines hold "{reason}", which becomes
// ": " and the system's reason, or nothing when there is none.
FileOutcome readOnlyOutcome();

// The rows of a file that was found but not read: too large for memory
// (its texts hold "{size}", which becomes the file's size in bytes), or
// kept busy by another instance's rewrite. None for the other states.
std::optional<FileOutcome> openOutcome(PathState state);

// The merge's own message: one of the two list errors, or the count added.
Message mergeMessage(const MergeOutcome& outcome);

// `text` with "{size}" as the size in bytes; unchanged when it has none.
template <typename Char>
std::basic_string<Char> withSize(std::basic_string_view<Char> text, std::int64_t size) {
  constexpr Char kMarker[] = {'{', 's', 'i', 'z', 'e', '}', 0};
  std::basic_string<Char> out(text);
  const std::size_t at = out.find(kMarker);
  if (at != std::basic_string<Char>::npos) {
    const std::u16string digits = decimal(size) + u" bytes";
    out.replace(at, 6, std::basic_string<Char>(digits.begin(), digits.end()));
  }
  return out;
}

}  // namespace app
