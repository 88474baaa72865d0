// What the Windows program needs of the shell, each call standing alone
// (none keeps state for another): start-up, the application-data folder,
// the open-file dialog and what it is given, the message box, and what a
// chosen path is. The dialog's set-up is worked out before any window
// exists, so that it is checked natively too; the rest is the Windows
// build's (natively a stand-in for fileSize serves the tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

// `filter` alternates descriptions and patterns, "Text|*.ext|Text|*.*". The
// dialog wants each piece NUL-terminated and the list ended by an empty
// piece: every "|" becomes NUL and three NULs follow the copy.
std::u16string filterList(std::u16string_view filter);

// Where the dialog starts and the name it proposes.
struct InitialSelection {
  std::u16string folder;        // empty: the dialog picks its own
  std::u16string proposedName;  // empty: the name field starts empty
};

// Splits `initialPath` at its last backslash, unless that backslash is its
// first character: the folder before it, the name after it (at most 259
// characters, kept only when isValidFileName accepts it). Without such a
// backslash the whole text is the proposed name.
InitialSelection splitInitialPath(std::u16string_view initialPath);

// False for the empty name and for a name holding a control character
// (0 to 31) or any of " * / : < > ? \ |.
bool isValidFileName(std::u16string_view name);

// What a chosen path is: a file of some size, a folder, or nothing.
// The file's size in bytes (0 for an empty file); -2 for a folder or a
// drive; -1 when there is nothing at `path`.
std::int64_t fileSize(std::u16string_view path);

// Once, before the first dialog: common controls (visual styles through
// the manifest) and COM for the shell's dialogs.
void initDesktop();

// The user's roaming application-data folder without a trailing
// backslash, or empty when the shell cannot say.
std::u16string appDataFolder();

// Shows the open-file dialog and returns the chosen path, or empty when the
// user cancelled or the dialog failed. `filterIndex` is 0-based.
std::u16string chooseFileToOpen(std::u16string_view title, std::u16string_view initialPath,
                                std::u16string_view filter, int filterIndex);

// A box with `text`, `title` and an OK button; returns once it is dismissed.
void showMessage(std::u16string_view title, std::u16string_view text);

}  // namespace desktop
