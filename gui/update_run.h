// The Windows program's one pass: choose the preference file, merge the
// keywords into it, tell the user in its boxes, and rewrite the file once
// the box is gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update.h"

namespace gui {

// Shows one message and returns once the user has dismissed it.
using ShowMessage = void (*)(std::u16string_view title, std::u16string_view text);

// Everything after the dialog: checks `path`, merges, shows the outcome
// through `show` and closes the file, which writes it. An empty path, a
// missing, empty or unreadable file, or a folder end it without a word.
void updateChosenFile(std::u16string_view path, ShowMessage show);

// The whole run, from start-up to the closed file (Windows build only).
void runUpdate();

// Its message boxes, built from the run's report.
// The box shown before anything is written: the merge's message, or the
// write-protected error for a file that can only be read. None when the
// path was no readable file (the run then ends without a word, or with
// the box after).
std::optional<update::Message> boxBeforeWriting(const update::Report& report);

// The box shown at the end of the run: when the file was found but not
// read (too large, or held), or when the write did not go as announced.
std::optional<update::Message> boxAfterWriting(const update::Report& report);

// The lines joined with CR LF, as a message box shows them.
std::u16string boxText(const update::Message& message);

}  // namespace gui
