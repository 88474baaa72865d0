#include "app/update_run.h"

#include <string>

#include "app/keyword_merge.h"
#include "desktop/file_size.h"
#include "prefs/preference_store.h"

#ifdef _WIN32
#include "desktop/desktop_services.h"
#endif

namespace app {
namespace {

constexpr std::u16string_view kErrorTitle = u"ERROR";

// Seen only when the file could be read but not written: whatever the
// merge found, the file keeps its bytes.
constexpr std::u16string_view kWriteProtected =
    u"The Preference-File could not be changed: it is write-protected or held open by "
    u"another program (such as the IDE).\r\n\r\nNothing was changed.";
constexpr std::u16string_view kWriteFailed =
    u"The Preference-File could not be written.\r\n\r\nIt is unchanged.";
constexpr std::u16string_view kRestoreFailed =
    u"The Preference-File could not be written, and putting its old content back failed "
    u"too.\r\n\r\nThe file may be damaged.";

}  // namespace

void updateChosenFile(std::u16string_view path, ShowMessage show) {
  prefs::PreferenceStore store;
  if (path.empty() || desktop::fileSize(path) <= 0 || !prefs::open(store, path)) {
    prefs::close(store);
    return;
  }

  const MergeOutcome outcome = mergeKeywords(store);
  if (outcome.result == MergeResult::Success && prefs::isReadOnly(store)) {
    // Telling the user the keys were added would be a lie: closing a
    // read-only store writes nothing.
    show(kErrorTitle, kWriteProtected);
    prefs::closeWithoutWriting(store);
    return;
  }

  show(outcome.title, outcome.text);
  // Only now, with the box gone, is the file rewritten.
  switch (prefs::close(store)) {
    case prefs::CloseStatus::ChangedOnDisk:
    case prefs::CloseStatus::NoSpace:
    case prefs::CloseStatus::WriteFailed:
    case prefs::CloseStatus::RestoreUnflushed:
      show(kErrorTitle, kWriteFailed);
      break;
    case prefs::CloseStatus::RestoreFailed:
      show(kErrorTitle, kRestoreFailed);
      break;
    case prefs::CloseStatus::NothingToWrite:
    case prefs::CloseStatus::Written:
    case prefs::CloseStatus::ReadOnly:
      break;
  }
}

#ifdef _WIN32
// The dialogs exist only on Windows; the rest of the run is built natively
// too, for its tests.
void runUpdate() {
  constexpr std::u16string_view kTitle = u"Please select your PureBasic-Preference File";
  constexpr std::u16string_view kFilter =
      u"PureBasic Preference File| PureBasic.prefs|All Files|*.*";

  desktop::initDesktop();
  const std::u16string initialPath = desktop::appDataFolder() + u"\\PureBasic\\";
  const std::u16string path = desktop::chooseFileToOpen(kTitle, initialPath, kFilter, 0);
  updateChosenFile(path, desktop::showMessage);
}
#endif

}  // namespace app
