#include "app/update_pipeline.h"

#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/new_file.h"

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

// Lists or merges: the part of a run that is the same whatever holds the
// bytes. False when the run ends here (a listing, or a list error).
bool listOrMerge(prefs::PreferenceStore& store, const UpdateOptions& options,
                 UpdateReport& report) {
  if (options.mode == RunMode::ListOnly) {
    StoredKeywords stored = readKeywordList(store);
    report.merge = {stored.result, stored.storedCount, stored.failingIndex, 0, {}};
    if (stored.result == MergeResult::Success) {
      report.storedKeywords = std::move(stored.entries);
    }
    return false;
  }
  report.merge = mergeKeywords(store);
  return report.merge.result == MergeResult::Success;
}

// Whether closing with `status` left the file as it was read.
bool leftUnwritten(prefs::CloseStatus status) {
  switch (status) {
    case prefs::CloseStatus::NothingToWrite:
    case prefs::CloseStatus::ReadOnly:
    case prefs::CloseStatus::ChangedOnDisk:
    case prefs::CloseStatus::HeldElsewhere:
    case prefs::CloseStatus::NoSpace:
    case prefs::CloseStatus::StoppedBeforeWriting:
      return true;
    case prefs::CloseStatus::Written:
    case prefs::CloseStatus::WriteFailed:
    case prefs::CloseStatus::RestoreUnflushed:
    case prefs::CloseStatus::RestoreFailed:
    case prefs::CloseStatus::ChangedWhileWriting:
      break;
  }
  return false;
}

// Closes the store, which writes; with a backup suffix, the copy first.
void closeWriting(prefs::PreferenceStore& store, std::u16string_view path,
                  const UpdateOptions& options, UpdateReport& report) {
  if (!options.backupSuffix) {
    report.closed = prefs::close(store);
    return;
  }
  report.closed = prefs::close(store, [&](platform::FileHandle file, std::string_view original) {
    report.backup = makeBackupCopy(path, *options.backupSuffix, original, file);
    return report.backup->made;
  });
  // A copy of a file that kept its bytes would claim a change there was
  // none of; one made when the write failed part way is the user's safety.
  if (report.backup && report.backup->made && leftUnwritten(*report.closed)) {
    platform::removeFile(report.backup->path);
    report.backup.reset();
  }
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

  if (listOrMerge(store, options, report)) {
    report.plan = planFor(store);
  }
  if (options.mode != RunMode::ListOnly && options.beforeWriting) {
    options.beforeWriting(report);
  }
  if (options.mode != RunMode::Update || report.plan != WritePlan::Rewrite) {
    // A list error put nothing; a read-only file would refuse the write;
    // an up-to-date file needs none.
    prefs::closeWithoutWriting(store);
    return report;
  }
  closeWriting(store, path, options, report);
  return report;
}

UpdateReport updateBytes(std::string_view bytes, const UpdateOptions& options,
                         std::string& result) {
  UpdateReport report;
  report.path = u"-";
  report.pathState = bytes.empty() ? PathState::Empty : PathState::Readable;
  if (report.pathState != PathState::Readable) {
    return report;
  }
  prefs::PreferenceStore store;
  if (!prefs::openBytes(store, bytes)) {
    report.pathState = PathState::TooLarge;
    report.fileSize = static_cast<std::int64_t>(bytes.size());
    return report;
  }
  if (listOrMerge(store, options, report)) {
    // Nothing holds these bytes for writing, so nothing can refuse them.
    report.plan = prefs::wouldRewrite(store) ? WritePlan::Rewrite : WritePlan::UpToDate;
  }
  if (options.mode == RunMode::Update && report.plan == WritePlan::UpToDate) {
    result = std::string(bytes);
  } else if (options.mode == RunMode::Update && report.plan == WritePlan::Rewrite) {
    const prefs::PlannedWrite* plan = prefs::planWrite(store);
    if (plan == nullptr) {
      report.pathState = PathState::TooLarge;
      report.fileSize = static_cast<std::int64_t>(bytes.size());
    } else {
      result = prefs::joined(plan->output);
    }
  }
  prefs::closeWithoutWriting(store);
  return report;
}

}  // namespace app
