// A file made beside another, named only once whole and never over
// anything: for a copy that must not overwrite what is already there, and
// that nobody may find half written under its name. It goes beside the
// file itself (findFileItself), not beside a symbolic link to it. Its
// bytes go to a file no one would take for the copy: natively one with no
// name at all where the file system allows it (O_TMPFILE), else one under
// a hidden temporary name of a fixed short form (temporaryLeaf); on
// Windows under such a name, deleted when its handle closes. The copy's
// name comes last, by a link (natively) or a rename (Windows) that fails
// rather than replace what took the name meanwhile, and is then looked at:
// only a name that holds this very file is claimed. A run killed at any
// moment leaves no copy, a whole one, or (natively, between the link and
// the removal of the temporary name, or on Windows between its keeping
// and its naming) a whole file under a temporary name.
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
  // The name was given, but then held another file than this one: someone
  // who may rename entries in the folder put theirs in its way (under the
  // temporary name before the naming, or under the copy's name since).
  // Nothing of theirs is removed, and nothing is claimed.
  TakenOver,
  Failed,  // the folder refused it; lastSystemError() says why
};

enum class FileItself : std::uint8_t {
  Found,
  Replaced,  // the path no longer reaches the open file: it was moved or replaced
  Failed,    // lastSystemError() says why
};

// The path of the file itself that `file`, opened by `path`, is, so that
// a copy goes into the folder that guards it, not into the folder of a
// link to it (a link in /tmp to a file in a private folder): `path` when
// it names the file itself, else the file's real path (natively
// realpath() where the last name is a symbolic link; on Windows the open
// handle's final path where it differs from the full path of `path`).
FileItself findFileItself(std::u16string_view path, FileHandle file, std::u16string& itself);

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
// bits, and none for the copy's own group), and the original's POSIX
// access list, or where it has none the list its mode bits stand for,
// written over whatever the new file took from its folder's default list
// (or, when no list can be written and the mode bits alone cannot say
// it, no access beyond the owner). On Windows the original's access list;
// under Wine, whose list of a Unix file never says its group's bits nor
// its POSIX access list, the user's alone. The original's access and
// modification times. Nobody who cannot read the original can read the
// copy. False when the times could not be set (lastSystemError() says
// why).
bool finishNewFile(const NewFile& made, FileHandle like);

// Gives the finished, flushed file the name `path` (in the folder
// beginNewFile was given), only when nothing is there, and then looks
// that the name holds this very file (same volume and index, not a link);
// natively the temporary name goes once the copy has its own. Where the
// file system keeps no hard links and has no rename that refuses to
// replace (FAT through FUSE), a plain rename once the name was found
// free; a file made under that name in the instant between the look and
// the rename would be replaced.
Naming nameNewFile(NewFile& made, std::u16string_view path);

// Closes the file; a temporary name it still has goes with it, while that
// name still holds this file.
void closeNewFile(NewFile& made);

// Flushes the folder that holds `path` to the device, so that a file made
// there is still there after a crash. False when it could not.
bool flushFolderOf(std::u16string_view path);

// Deletes the copy `made` (its volume and index, from fileStateOf) at
// `path`; whatever else is there by now is left alone. False when the
// copy is still there.
bool removeNewFile(std::u16string_view path, const FileState& made);

// Used by the implementations: the leaf name of a temporary, told apart
// from others by `serial`: ".keyword-updater-" + six characters of
// [0-9a-z] + ".tmp". Hidden, short whatever the copy's name (a copy whose
// name the system takes is never refused for its temporary's), and no
// copy's name (those are the file's name and the suffix, and ".1", ...).
std::u16string temporaryLeaf(std::uint32_t serial);

}  // namespace platform
