#include "gui/update_run.h"

#include <string>

#include "desktop/desktop.h"
#include "update/update.h"

namespace gui {
namespace {

using update::Message;
using update::Outcome;
using update::Report;

// The program looks at the chosen path as the shell does (fileSize): a
// folder, nothing, or a file of some size.
platform::PathInfo shellView(std::u16string_view path) {
  if (path.empty()) {
    return {update::Outcome::Missing, 0, 0};
  }
  const std::int64_t size = desktop::fileSize(path);
  if (size == -2) {
    return {update::Outcome::Folder, 0, 0};
  }
  if (size < 0) {
    return {update::Outcome::Missing, 0, 0};
  }
  return {std::nullopt, size, {}};
}

std::optional<Message> boxOf(const Report& report) {
  const update::Row row = update::rowOf(report);
  if (row.boxTitle.empty()) {
    return std::nullopt;
  }
  return Message{row.boxTitle, {row.boxProblem, u"", row.boxResult}};
}

void showBox(ShowMessage show, const std::optional<Message>& box) {
  if (box) {
    show(box->title, boxText(*box));
  }
}

}  // namespace

std::optional<Message> boxBeforeWriting(const Report& report) {
  switch (report.outcome) {
    case Outcome::WouldRewrite:
    case Outcome::UpToDate:
    case Outcome::NoList:
    case Outcome::DamagedList:
      return update::mergeMessage(report.merge);
    case Outcome::ReadOnly:
      return boxOf(report);
    default:
      return std::nullopt;
  }
}

std::optional<Message> boxAfterWriting(const Report& report) {
  // A read-only file's box came before writing, in place of the merge's.
  if (report.outcome == Outcome::ReadOnly) {
    return std::nullopt;
  }
  return boxOf(report);
}

std::u16string boxText(const Message& message) {
  std::u16string text;
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    text += (i == 0 ? u"" : u"\r\n") + message.lines[i];
  }
  return text;
}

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
