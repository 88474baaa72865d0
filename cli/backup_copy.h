// The copy of a preference file kept before a run changes it
// (--backup): the original bytes exactly, in a file made new beside it.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace cli {

struct BackupCopy {
  bool made = false;
  // Made: the copy's path. Not made: the name it was to take.
  std::u16string path;
  // Not made: why, in the system's words; empty when it gave none.
  std::u16string problem;
};

// Writes `original` to a new file beside `path` and flushes it, then names
// it `path` + `suffix`, or when that name is taken the first free one of
// `path` + `suffix` + ".1", ".2", …, and flushes the folder to the device.
// Never overwrites anything, and no file is under a copy's name before it
// is whole, however the run ends. Nobody who cannot read the file `like`
// reaches can read the copy, and it keeps that file's times (see
// platform/new_file.h). A copy that cannot be finished is deleted again.
BackupCopy makeBackupCopy(std::u16string_view path, std::u16string_view suffix,
                          std::string_view original, platform::FileHandle like);

}  // namespace cli
