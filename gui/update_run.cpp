#include "gui/update_run.h"

#include <string>

#include "desktop/file_size.h"
#include "gui/box_texts.h"
#include "update/update.h"

#ifdef _WIN32
#include "desktop/desktop_services.h"
#endif

namespace gui {
namespace {

// The program looks at the chosen path as the shell does (fileSize): a
// folder, nothing, or a file of some size.
platform::PathInfo shellView(std::u16string_view path) {
  if (path.empty()) {
    return {platform::PathKind::Missing, 0, {}};
  }
  const std::int64_t size = desktop::fileSize(path);
  if (size == -2) {
    return {platform::PathKind::Folder, 0, {}};
  }
  if (size < 0) {
    return {platform::PathKind::Missing, 0, {}};
  }
  return {platform::PathKind::File, size, {}};
}

void showBox(ShowMessage show, const std::optional<update::Message>& box) {
  if (box) {
    show(box->title, boxText(*box));
  }
}

}  // namespace

void updateChosenFile(std::u16string_view path, ShowMessage show) {
  update::Update run;
  update::prepareUpdate(run, path, shellView(path), update::UpdateOptions{});
  // The file is rewritten only once this box is gone.
  showBox(show, boxBeforeWriting(run.report));
  update::commitUpdate(run);
  showBox(show, boxAfterWriting(run.report));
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

}  // namespace gui
