#include "app/update_pipeline.h"

#include <algorithm>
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

// until the store provides wouldRewrite
// True when closing the store would change any byte of the file at `path`.
bool wouldRewrite(const prefs::PreferenceStore& store, std::u16string_view path) {
  const std::string rendered = prefs::renderPreferences(store);
  platform::FileHandle file =
      platform::openExistingFile(path, platform::FileAccess::Read, platform::FileShare::ReadWrite);
  if (!platform::isOpen(file)) {
    return true;
  }
  bool same = platform::fileSizeOf(file) == static_cast<std::int64_t>(rendered.size());
  // In pieces, so that the check costs no second copy of a large file.
  char piece[65536];
  for (std::size_t at = 0; same && at < rendered.size(); at += sizeof piece) {
    const std::size_t size = std::min(sizeof piece, rendered.size() - at);
    same = platform::readExactly(file, piece, size) &&
           std::string_view(piece, size) == std::string_view(rendered).substr(at, size);
  }
  platform::closeFile(file);
  return !same;
}

WritePlan planFor(const prefs::PreferenceStore& store, std::u16string_view path) {
  if (prefs::isReadOnly(store)) {
    return WritePlan::ReadOnly;
  }
  return wouldRewrite(store, path) ? WritePlan::Rewrite : WritePlan::UpToDate;
}

}  // namespace

// The store gains ChangedOnDisk, NoSpace and RestoreUnflushed in a change
// made beside this one; until it has them, their lines compile away.
// (until the store provides the full CloseStatus)
template <typename Status>
FileFate fateOfStatus(Status status) {
  if constexpr (requires {
                  Status::ChangedOnDisk;
                  Status::NoSpace;
                  Status::RestoreUnflushed;
                }) {
    if (status == Status::ChangedOnDisk) {
      return FileFate::ChangedOnDisk;
    }
    if (status == Status::NoSpace) {
      return FileFate::NoSpace;
    }
    if (status == Status::RestoreUnflushed) {
      return FileFate::RestoreUnflushed;
    }
  }
  if (status == Status::NothingToWrite || status == Status::Written) {
    return FileFate::Written;
  }
  if (status == Status::ReadOnly) {
    return FileFate::ReadOnly;
  }
  if (status == Status::WriteFailed) {
    return FileFate::WriteFailed;
  }
  // RestoreFailed, and any status this code does not know: never success.
  return FileFate::RestoreFailed;
}

FileFate fateOf(prefs::CloseStatus status) {
  return fateOfStatus(status);
}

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
  if (!prefs::open(store, path)) {
    prefs::closeWithoutWriting(store);
    report.pathState = PathState::Unopenable;
    report.problem = platform::readProblem(path);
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
    report.plan = planFor(store, path);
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
  report.fate = fateOf(prefs::close(store));
  return report;
}

}  // namespace app
