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

// Creates `path` for writing, only when nothing is there, for a copy of the
// file `like` reaches: natively open to its owner alone (at most the
// original's owner bits) until finishNewFile; on Windows with the
// original's access list from the start. The handle in `created` when
// Created.
NewFile createNewFile(std::u16string_view path, FileHandle like, FileHandle& created);

// Once `created` holds all its bytes: gives it the access of the file
// `like` reaches as far as the system allows, and its times. Natively the
// original's owner and group where it may (else a named entry in its access
// list for the original's owner, and for its group, with their bits, and
// none for the copy's own group), the original's POSIX access list (or, when
// none can be written, no access beyond the owner), mode bits at most the
// original's and the umask's; the original's access and modification
// times. Nobody who cannot read the original can read the copy. False
// when the times could not be set (lastSystemError() says why).
bool finishNewFile(FileHandle created, FileHandle like);

// Flushes the folder that holds `path` to the device, so that a file made
// there is still there after a crash. False when it could not.
bool flushFolderOf(std::u16string_view path);

// Deletes the file at `path`. False when it could not.
bool removeFile(std::u16string_view path);

}  // namespace platform
