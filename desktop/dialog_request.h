// What the open-file dialog is given, worked out from the caller's texts
// before any window exists, so that it can be checked without a desktop.
#pragma once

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

}  // namespace desktop
