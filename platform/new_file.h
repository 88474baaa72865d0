// A file made beside another, named only once whole and never over
// anything: for a copy that must not overwrite what is already there, and
// that nobody may find half written under its name. Its bytes go to a file
// no one would take for the copy: natively one with no name at all where
// the file system allows it (O_TMPFILE), else one under a hidden temporary
// name, "." + the copy's name + ".tmp" + six characters; on Windows under
// such a name, deleted when its handle closes. The copy's name comes last,
// by a link (natively) or a rename (Windows) that fails rather than
// replace what took the name meanwhile. A run killed at any moment leaves
// no copy, a whole one, or (natively, between the link and the removal of
// the temporary name, or on Windows between its keeping and its naming) a
// whole file under a temporary name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace platform {

// A copy being made. `file` is open for writing; `temporary` is where it
// lies until named: empty when it has no name (natively O_TMPFILE), or
// once nameNewFile gave it its own.
struct NewFile {
  FileHandle file;
  std::u16string temporary;
};

enum class Naming : std::uint8_t {
  Named,
  NameTaken,  // something is at the path already: a file, a folder, a link (even a dangling one)
  Failed,     // the folder refused it; lastSystemError() says why
};

// Opens a new file in the folder of `path`, for a copy of the file `like`
// reaches: natively open to its owner alone (at most the original's owner
// bits) until finishNewFile; on Windows with the access of the copy from
// the start (see finishNewFile). False when the folder refused it
// (lastSystemError() says why).
bool beginNewFile(std::u16string_view path, FileHandle like, NewFile& made);

// Once `made` holds all its bytes: gives it the access of the file `like`
// reaches as far as the system allows, and its times. Natively the
// original's owner and group where it may (else a named entry in its
// access list for the original's owner, and for its group, with their
// bits, and none for the copy's own group), the original's POSIX access
// list (or, when none can be written, no access beyond the owner), mode
// bits at most the original's and the umask's. On Windows the original's
// access list; under Wine, whose list of a Unix file never says its
// group's bits nor its POSIX access list, the user's alone. The
// original's access and modification times. Nobody who cannot read the
// original can read the copy. False when the times could not be set
// (lastSystemError() says why).
bool finishNewFile(const NewFile& made, FileHandle like);

// Gives the finished, flushed file the name `path` (in the folder
// beginNewFile was given), only when nothing is there; natively the
// temporary name goes once the copy has its own.
Naming nameNewFile(NewFile& made, std::u16string_view path);

// Closes the file; a temporary name it still has goes with it.
void closeNewFile(NewFile& made);

// Flushes the folder that holds `path` to the device, so that a file made
// there is still there after a crash. False when it could not.
bool flushFolderOf(std::u16string_view path);

// Deletes the file at `path`. False when it could not.
bool removeFile(std::u16string_view path);

// Used by the implementations: the temporary leaf name for a copy named
// `leaf`, told apart from others by `serial`: "." + leaf + ".tmp" + six
// characters of [0-9a-z]. Hidden, and never one of the copy's names (the
// copy's own are leaf, leaf + ".1", …).
std::u16string temporaryLeafFor(std::u16string_view leaf, std::uint32_t serial);

}  // namespace platform
