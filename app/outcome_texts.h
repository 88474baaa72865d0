// Every text the user reads about a run, built from its report: the
// message boxes of the Windows program and the lines of the console tool.
// Texts are kept as lines; each front end joins them its own way (CR LF
// inside a box, "\n" on a console).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The row of a file that can only be opened for reading, found at open,
// before anything is written.
FileOutcome readOnlyOutcome();

// The rows of a file that was found but not read: too large for memory
// (its texts hold "{size}", which becomes the file's size in bytes), or
// kept busy by another instance's rewrite. None for the other states.
std::optional<FileOutcome> openOutcome(PathState state);

// The exit code of a run: an unusable path, a missing or damaged list, or
// the row of what became of the file.
int exitCodeFor(const UpdateReport& report);

// The merge's own message: one of the two list errors, or the count added.
Message mergeMessage(const MergeOutcome& outcome);

// The box shown before anything is written: the merge's message, or the
// write-protected error for a file that can only be read. None when the
// path was no readable file (the run then ends without a word).
std::optional<Message> boxBeforeWriting(const UpdateReport& report);

// The box shown at the end of the run: when the file was found but not
// read (too large, or busy: see openOutcome), or when the write did not go
// as announced.
std::optional<Message> boxAfterWriting(const UpdateReport& report);

// The lines joined with CR LF, as a message box shows them.
std::u16string boxText(const Message& message);

// What the console tool prints for a report: UTF-8, lines ending in "\n".
struct ConsoleText {
  std::string out;
  std::string err;
};
ConsoleText consoleText(const UpdateReport& report, RunMode mode);

// The console line for a standard stream that is the preference file
// itself, where nothing may be said.
std::string outputIntoTheFile(std::u16string_view path);

}  // namespace app
