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

// The names a copy may take, in the order they are tried: `first`, then,
// while the name is taken, `stem` + N + `tail` for N = `next`, `next` + 1,
// …; the first name alone when `stem` is empty.
struct BackupNames {
  std::u16string first;
  std::u16string stem;
  std::u16string tail;
  int next = 1;
};

// Writes `original` to a new file in the folder of `names` and flushes it,
// then gives it the first free one of them, and flushes the folder to the
// device.
// Never overwrites anything, and no file is under a copy's name before it
// is whole, however the run ends. Nobody who cannot read the file `like`
// reaches can read the copy, and it keeps that file's times (see
// platform/new_file.h). A copy that cannot be finished is deleted again.
BackupCopy makeBackupCopy(const BackupNames& names, std::string_view original,
                          platform::FileHandle like);

}  // namespace cli
