// The Windows program's one pass: choose the preference file, merge the
// keywords into it, tell the user, and rewrite the file once the box is gone.
#pragma once

#include <string_view>

namespace gui {

// Shows one message and returns once the user has dismissed it.
using ShowMessage = void (*)(std::u16string_view title, std::u16string_view text);

// Everything after the dialog: checks `path`, merges, shows the outcome
// through `show` and closes the file, which writes it. An empty path, a
// missing, empty or unreadable file, or a folder end it without a word.
void updateChosenFile(std::u16string_view path, ShowMessage show);

// The whole run, from start-up to the closed file (Windows build only).
void runUpdate();

}  // namespace gui
