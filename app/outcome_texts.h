// Every text the user reads about a run, built from its report: the
// message boxes of the Windows program and the lines of the console tool.
// Texts are kept as lines; each front end joins them its own way (CR LF
// inside a box, "\n" on a console).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/keyword_merge.h"
#include "app/update_pipeline.h"

namespace app {

struct Message {
  std::u16string title;
  std::vector<std::u16string> lines;
};

// The merge's own message: one of the two list errors, or the count added.
Message mergeMessage(const MergeOutcome& outcome);

// The box shown before anything is written: the merge's message, or the
// write-protected error for a file that can only be read. None when the
// path was no readable file (the run then ends without a word).
std::optional<Message> boxBeforeWriting(const UpdateReport& report);

// The box shown after closing, when the write did not go as announced.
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
