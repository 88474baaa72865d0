// The copy of a preference file kept before a run changes it
// (--backup): the original bytes exactly, in a file made new beside it.
#pragma once

#include <string>
#include <string_view>

#include "cli/backup_names.h"
#include "platform/file_io.h"

namespace cli {

struct BackupCopy {
  bool made = false;
  // Made: the copy's path. Not made: the name it was to take.
  std::u16string path;
  // Not made: why, in the system's words; empty when it gave none.
  std::u16string problem;
  // Made: which file it is (its volume and index), so that only it is
  // ever removed again.
  platform::FileState file;
};

// Writes `original` to a new file beside the file `like` (opened by
// `path`) itself, not beside a link to it, and flushes it, then gives it
// the first free one of the names `request` gives that file
// (backupNames), looks that the name holds it, and flushes the folder to
// the device. Never overwrites anything, never claims a name that holds
// another's file, and no file is under a copy's name before it is whole,
// however the run ends. Its access is the original's and it keeps the
// original's times (see platform/new_file.h). A copy that cannot be
// finished is deleted again.
BackupCopy makeBackupCopy(std::u16string_view path, const BackupRequest& request,
                          std::string_view original, platform::FileHandle like);

// Deletes the copy again, for a run that then changed nothing. False when
// it is still there.
bool removeBackupCopy(const BackupCopy& copy);

}  // namespace cli
