// The rewrite of an open file in place, made safe against a disk that
// fills up and against failures part way: same handle, so the file keeps
// its identity, links, owner and mode.
#pragma once

#include <string_view>

#include "platform/file_io.h"
#include "prefs/preference_store.h"

namespace prefs {

// Makes `file`, which holds exactly `before`, hold `after`.
// - Writes nothing at all when they are equal (Written).
// - Before the first byte: checks that the disk has room for the write and
//   for putting the old bytes back (twice the bytes to write on a
//   copy-on-write file system, plus a margin there), and reserves the
//   growth; NoSpace, nothing written, when it has not.
// - Writes only the 4 KiB pieces from the first difference on that differ
//   from what the file holds, so holes of a sparse file stay holes where
//   their bytes do not change; then cuts the file to size and flushes it.
// - On a failure puts back what it may have touched and says what is true:
//   WriteFailed (back and flushed), RestoreUnflushed (back, flush failed),
//   RestoreFailed (not back).
CloseStatus guardedWrite(platform::FileHandle file, std::string_view before,
                         std::string_view after);

}  // namespace prefs
