/*
 * Picks the message box a run's report calls for before the write and the one after it, and joins
 * a box's lines into one text.
 */
#include "gui/box_texts.h"

namespace gui {
namespace {

using update::Message;
using update::Outcome;
using update::Report;

std::optional<Message> boxOf(const Report& report) {
  const update::Row row = update::rowOf(report);
  // An empty title in the report's row means that it has no box.
  if (row.boxTitle.empty()) {
    return std::nullopt;
  }
  return Message{row.boxTitle, {row.boxProblem, u"", row.boxResult}};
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
    // No box yet for the other outcomes; boxAfterWriting still looks up their row.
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
    // The empty middle line from boxOf becomes a blank line between problem and result.
    text += (i == 0 ? u"" : u"\r\n") + message.lines[i];
  }
  return text;
}

}  // namespace gui
