// What a path names before anything opens it: nothing, a folder, a regular
// file and its size, something else (a device, a pipe), or a path the
// system cannot even look at, with the system's code. The console tool
// asks this so that it can tell the user why a path is no preference file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>

#include "update/outcome.h"

namespace platform {

// What a path names: a regular file of `size` bytes (no `end`), or the
// end a run meets there, without opening anything: Missing (nothing there,
// a dangling link too), Folder (a folder or a drive), NotAFile (a device,
// pipe or socket: no file to read), or Unreadable (the look itself
// failed: `code` says why).
struct PathInfo {
  std::optional<update::Outcome> end;
  std::int64_t size = 0;
  int code = 0;
};

PathInfo queryPath(std::u16string_view path);

// Which of the process's standard output and standard error is the file
// at `path` itself (same device and inode; same volume and file index on
// Windows): whatever the tool said there would land in the file.
struct StreamsAtPath {
  bool out = false;
  bool err = false;
};
StreamsAtPath standardStreamsAt(std::u16string_view path);

// The same for the file standard input reads, when it is a regular file
// (`tool - < f 1<> f`): what the tool wrote there would overwrite what it
// has still to read.
StreamsAtPath standardStreamsAtInput();

}  // namespace platform
