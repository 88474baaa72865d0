#include "desktop/desktop.h"

namespace desktop {
namespace {

// The dialog's buffer holds 260 characters, the last one the NUL.
constexpr std::size_t kLongestProposedName = 259;

}  // namespace

std::u16string filterList(std::u16string_view filter) {
  std::u16string list(filter);
  for (char16_t& c : list) {
    if (c == u'|') {
      c = u'\0';
    }
  }
  list.append(3, u'\0');
  return list;
}

InitialSelection splitInitialPath(std::u16string_view initialPath) {
  InitialSelection selection;
  const std::size_t split = initialPath.rfind(u'\\');
  std::u16string_view name = initialPath;
  // A sole leading backslash stays in the name, which isValidFileName then rejects, so nothing is
  // proposed. "C:\a\b.txt" gives folder "C:\a" and name "b.txt".
  if (split != std::u16string_view::npos && split != 0) {
    selection.folder = std::u16string(initialPath.substr(0, split));
    name = initialPath.substr(split + 1);
  }
  // Cut before the check, so characters past the limit cannot cause a rejection.
  name = name.substr(0, kLongestProposedName);
  if (isValidFileName(name)) {
    selection.proposedName = std::u16string(name);
  }
  return selection;
}

bool isValidFileName(std::u16string_view name) {
  if (name.empty()) {
    return false;
  }
  constexpr std::u16string_view kForbidden = u"\"*/:<>?\\|";
  for (const char16_t c : name) {
    if (c < 32 || kForbidden.find(c) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace desktop
