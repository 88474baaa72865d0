// What a path names before anything opens it: nothing, a folder, a regular
// file and its size, something else (a device, a pipe), or a path the
// system cannot even look at, with the system's code. The console tool
// asks this so that it can tell the user why a path is no preference file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class PathKind : std::uint8_t {
  Missing,      // nothing at the path (a dangling link too)
  Folder,       // a folder or a drive
  File,         // a regular file; `size` holds its length
  NotAFile,     // a device, pipe or socket: there is no file to read
  Unreachable,  // the lookup itself failed; `problem` says why
};

struct PathInfo {
  PathKind kind = PathKind::Missing;
  std::int64_t size = 0;
  int code = 0;  // Unreachable: the system's code for why (errno, GetLastError)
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
