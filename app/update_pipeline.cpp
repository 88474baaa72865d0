#include "app/update_pipeline.h"

#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace app {
namespace {

PathState stateOf(const platform::PathInfo& info) {
  switch (info.kind) {
    case platform::PathKind::Missing:
      return PathState::Missing;
    case platform::PathKind::Folder:
      return PathState::Folder;
    case platform::PathKind::NotAFile:
      return PathState::NotAFile;
    case platform::PathKind::Unreachable:
      return PathState::Unopenable;
    case platform::PathKind::File:
      break;
  }
  return info.size > 0 ? PathState::Readable : PathState::Empty;
}

PathState stateOf(prefs::OpenResult result) {
  switch (result) {
    case prefs::OpenResult::TooLarge:
      return PathState::TooLarge;
    case prefs::OpenResult::Busy:
      return PathState::Busy;
    case prefs::OpenResult::Opened:
      return PathState::Readable;
    case prefs::OpenResult::CannotOpen:
    case prefs::OpenResult::CannotRead:
      break;
  }
  return PathState::Unopenable;
}

WritePlan planFor(prefs::PreferenceStore& store) {
  if (prefs::isReadOnly(store)) {
    return WritePlan::ReadOnly;
  }
  return prefs::wouldRewrite(store) ? WritePlan::Rewrite : WritePlan::UpToDate;
}

}  // namespace

UpdateReport updateFile(std::u16string_view path, const UpdateOptions& options) {
  UpdateReport report;
  report.path = std::u16string(path);
  const platform::PathInfo info = options.queryPath(path);
  report.pathState = stateOf(info);
  report.problem = info.problem;
  if (report.pathState != PathState::Readable) {
    return report;
  }

  prefs::PreferenceStore store;
  const prefs::OpenOutcome opened = prefs::openFile(store, path);
  if (opened.result != prefs::OpenResult::Opened) {
    prefs::closeWithoutWriting(store);
    report.pathState = stateOf(opened.result);
    report.fileSize = opened.fileSize;
    if (report.pathState == PathState::Unopenable) {
      report.problem = platform::readProblem(path);
    }
    return report;
  }

  if (options.mode == RunMode::ListOnly) {
    StoredKeywords stored = readKeywordList(store);
    prefs::closeWithoutWriting(store);
    report.merge = {stored.result, stored.storedCount, stored.failingIndex, 0, {}};
    if (stored.result == MergeResult::Success) {
      report.storedKeywords = std::move(stored.entries);
    }
    return report;
  }

  report.merge = mergeKeywords(store);
  if (report.merge.result == MergeResult::Success) {
    report.plan = planFor(store);
  }
  if (options.beforeWriting) {
    options.beforeWriting(report);
  }
  if (options.mode == RunMode::DryRun || report.plan != WritePlan::Rewrite) {
    // A list error put nothing; a read-only file would refuse the write;
    // an up-to-date file needs none.
    prefs::closeWithoutWriting(store);
    return report;
  }
  report.closed = prefs::close(store);
  return report;
}

}  // namespace app
