// What became of the changes when the store was closed.
#pragma once

#include <cstdint>

namespace prefs {

enum class CloseStatus : std::uint8_t {
  Written,        // the file holds the changes (also when its bytes already equalled them, or no
                  // put took effect: nothing written)
  ChangedOnDisk,  // the file at the path was changed, replaced or deleted by another program after
                  // it was read; nothing was written
  HeldElsewhere,  // another program held the file (the rewrite lock) longer than the tool waits;
                  // nothing was written
  NoSpace,        // not enough free space for the write and a full restore; nothing was written
  WriteFailed,    // the changes could not be written, and the file holds its bytes as read:
                  // writing failed part way and the original bytes were put back and flushed,
                  // or the file was opened only for reading
  RestoreUnflushed,     // writing failed; the original bytes were written back but flushing them to
                        // the device failed
  RestoreFailed,        // writing failed and putting the original bytes back failed too
  ChangedWhileWriting,  // another program wrote the file, or took its path, while it was being
                        // written: what the file at the path holds must be checked
};

}  // namespace prefs
