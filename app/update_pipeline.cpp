#include "app/update_pipeline.h"

#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/system_error.h"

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
  // Size counts only for a real file; one of 0 bytes is Empty and is never opened.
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

WritePlan planFor(prefs::PreferenceStore& store, const prefs::OpenOutcome& opened) {
  if (prefs::isReadOnly(store)) {
    return opened.notWritable.status == platform::FileStatus::Held ? WritePlan::HeldReadOnly
                                                                   : WritePlan::ReadOnly;
  }
  return prefs::wouldRewrite(store) ? WritePlan::Rewrite : WritePlan::UpToDate;
}

// Memory that ran out in the merge, the listing or the plan says nothing
// about the list: the file is too large for this machine, as when its
// bytes do not fit.
bool ranOutOfMemory(const prefs::PreferenceStore& store, const UpdateReport& report) {
  return report.merge.result == MergeResult::OutOfMemory || prefs::ranOutOfMemory(store);
}

// Lists or merges: the part of a run that is the same whatever holds the
// bytes. False when the run ends here (a listing, or a list error).
bool listOrMerge(prefs::PreferenceStore& store, const UpdateOptions& options,
                 UpdateReport& report) {
  if (options.mode == RunMode::ListOnly) {
    StoredKeywords stored = readKeywordList(store);
    // A listing adds nothing, hence the 0 and the empty list. After a list error the entries read
    // so far are dropped.
    report.merge = {stored.result, stored.storedCount, stored.failingIndex, 0, {}};
    if (stored.result == MergeResult::Success) {
      report.storedKeywords = std::move(stored.entries);
    }
    return false;
  }
  report.merge = mergeKeywords(store);
  return report.merge.result == MergeResult::Success;
}

}  // namespace

void prepareUpdate(PreparedUpdate& run, std::u16string_view path, const platform::PathInfo& info,
                   const UpdateOptions& options) {
  UpdateReport& report = run.report;
  report.path = std::u16string(path);
  report.pathState = stateOf(info);
  report.problem = info.problem;
  if (report.pathState != PathState::Readable) {
    return;
  }

  const prefs::OpenOutcome opened = prefs::openFile(run.store, path, options.onWait);
  if (opened.result != prefs::OpenResult::Opened) {
    prefs::closeWithoutWriting(run.store);
    report.pathState = stateOf(opened.result);
    report.fileSize = opened.fileSize;
    if (report.pathState == PathState::Unopenable) {
      report.problem = platform::readProblem(path);
    }
    return;
  }

  if (listOrMerge(run.store, options, report)) {
    report.plan = planFor(run.store, opened);
  }
  if (ranOutOfMemory(run.store, report)) {
    prefs::closeWithoutWriting(run.store);
    report.pathState = PathState::TooLarge;
    report.fileSize = opened.fileSize;
    report.plan = WritePlan::None;
    return;
  }
  run.mode = options.mode;
  if (!writesFile(run)) {
    // A list error put nothing; a read-only file would refuse the write;
    // an up-to-date file needs none.
    prefs::closeWithoutWriting(run.store);
  }
  if (report.plan == WritePlan::ReadOnly) {
    // Asked once the store let go of the file, so that its own handle
    // cannot be the reason.
    report.problem = platform::writeProblem(path);
  } else if (report.plan == WritePlan::HeldReadOnly) {
    // The hold, as the system named it when the wait ran out.
    report.problem = platform::systemErrorText(static_cast<unsigned long>(opened.notWritable.code));
  }
}

bool writesFile(const PreparedUpdate& run) {
  return run.mode == RunMode::Update && run.report.plan == WritePlan::Rewrite &&
         prefs::isReadWrite(run.store);
}

std::string_view bytesAsRead(const PreparedUpdate& run) {
  return prefs::bytesRead(run.store);
}

platform::FileHandle openFileOf(const PreparedUpdate& run) {
  return prefs::openFileHandle(run.store);
}

// `closed` is set only when a write was tried; otherwise it keeps its value.
void finishUpdate(PreparedUpdate& run) {
  if (writesFile(run)) {
    run.report.closed = prefs::close(run.store);
  } else {
    prefs::closeWithoutWriting(run.store);
  }
}

void stopBeforeWriting(PreparedUpdate& run) {
  prefs::closeWithoutWriting(run.store);
  run.report.stoppedBeforeWriting = true;
}

void prepareBytes(PreparedUpdate& run, platform::ReadBuffer bytes, std::size_t size,
                  const UpdateOptions& options) {
  UpdateReport& report = run.report;
  report.path = u"-";
  report.pathState = size == 0 ? PathState::Empty : PathState::Readable;
  run.mode = options.mode;
  if (report.pathState != PathState::Readable) {
    return;
  }
  const auto tooLarge = [&] {
    prefs::closeWithoutWriting(run.store);
    report.pathState = PathState::TooLarge;
    report.fileSize = static_cast<std::int64_t>(size);
  };
  if (!prefs::openBuffer(run.store, std::move(bytes), size)) {
    tooLarge();
    return;
  }
  if (listOrMerge(run.store, options, report)) {
    // Nothing holds these bytes for writing, so nothing can refuse them.
    report.plan = prefs::wouldRewrite(run.store) ? WritePlan::Rewrite : WritePlan::UpToDate;
  }
  if (ranOutOfMemory(run.store, report)) {
    report.plan = WritePlan::None;
    tooLarge();
    return;
  }
  if (options.mode != RunMode::Update || report.plan == WritePlan::None) {
    prefs::closeWithoutWriting(run.store);
  } else if (prefs::planWrite(run.store) == nullptr) {
    tooLarge();
  }
}

std::span<const std::string_view> bytesToGive(const PreparedUpdate& run) {
  // The plan of an up-to-date store lays out the very bytes it holds.
  if (run.report.pathState != PathState::Readable) {
    return {};
  }
  return prefs::plannedBytes(run.store);
}

}  // namespace app
