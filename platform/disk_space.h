// What the disk under an open file can still take, and a way to claim
// part of it before writing, so that a rewrite that cannot finish is
// refused before its first byte instead of failing half way.
#pragma once

#include <cstdint>

#include "platform/file_io.h"

namespace platform {

struct DiskSpace {
  std::int64_t freeBytes = 0;  // available to this user
  // The file system writes every changed block to a new place (btrfs, ZFS,
  // bcachefs...), so overwriting a byte needs new space as well, and
  // putting it back after a failure needs new space once more.
  bool copyOnWrite = false;
  // The file has holes (fewer blocks on disk than its size): writing into
  // them takes new space even where the file system overwrites in place.
  bool sparse = false;
};

// False when the system cannot tell; callers then write without counting
// the room first.
bool diskSpaceOf(FileHandle file, DiskSpace& space);

enum class Reservation : std::uint8_t {
  Reserved,     // the range is allocated; writing it cannot run out of space
  Unsupported,  // this file system cannot reserve; nothing was done
  NoSpace,      // there is not that much space
};

// Allocates `length` bytes from `offset` without changing the file's size
// (its visible content stays as it is).
Reservation reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length);

}  // namespace platform
