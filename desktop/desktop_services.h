// What the update run needs of the Windows shell. Each call stands alone;
// none keeps state for another. Windows build only.
#pragma once

#include <string>
#include <string_view>

#include "desktop/dialog_request.h"
#include "desktop/file_size.h"

namespace desktop {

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
