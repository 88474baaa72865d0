#include "gui/box_texts.h"

namespace gui {
namespace {

using app::FileOutcome;
using app::Message;
using app::PathState;
using app::UpdateReport;
using app::WritePlan;

std::optional<Message> boxOf(const FileOutcome& outcome, std::int64_t size = -1) {
  if (outcome.boxTitle.empty()) {
    return std::nullopt;
  }
  return Message{std::u16string(outcome.boxTitle),
                 {app::withSize(outcome.boxProblem, size), u"", std::u16string(outcome.boxResult)}};
}

}  // namespace

std::optional<Message> boxBeforeWriting(const UpdateReport& report) {
  if (report.pathState != PathState::Readable) {
    return std::nullopt;
  }
  if (report.plan == WritePlan::ReadOnly || report.plan == WritePlan::HeldReadOnly) {
    return boxOf(app::readOnlyOutcome());
  }
  return app::mergeMessage(report.merge);
}

std::optional<Message> boxAfterWriting(const UpdateReport& report) {
  if (const std::optional<FileOutcome> outcome = app::openOutcome(report.pathState)) {
    return boxOf(*outcome, report.fileSize);
  }
  if (report.stoppedBeforeWriting) {
    return boxOf(app::stoppedBeforeWritingOutcome());
  }
  if (!report.closed) {
    return std::nullopt;
  }
  return boxOf(app::closeOutcome(*report.closed));
}

std::u16string boxText(const Message& message) {
  std::u16string text;
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    text += (i == 0 ? u"" : u"\r\n") + message.lines[i];
  }
  return text;
}

}  // namespace gui
