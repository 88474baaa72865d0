// A file made beside another and never over anything: for a copy that must
// not overwrite what is already there.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_io.h"

namespace platform {

enum class NewFile : std::uint8_t {
  Created,
  NameTaken,  // something is at the path already: a file, a folder, a link (even a dangling one)
  Failed,     // the folder refused it; lastSystemError() says why
};

// Creates `path` for writing, only when nothing is there. Its permissions
// are at most those of the file `like` reaches: natively its mode bits
// (less what the umask takes away), on Windows its access list. The handle
// in `created` when Created.
NewFile createNewFile(std::u16string_view path, FileHandle like, FileHandle& created);

// Deletes the file at `path`. False when it could not.
bool removeFile(std::u16string_view path);

}  // namespace platform
