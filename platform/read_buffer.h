// Memory for a file read whole in one go, and the read itself. Its own unit
// so that the system may be told how the memory will be used (see the
// POSIX version).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_io.h"

namespace platform {

struct FreeReadBuffer {
  void operator()(char* bytes) const;
};
using ReadBuffer = std::unique_ptr<char[], FreeReadBuffer>;

// Room for `size` bytes, left uninitialised (filling a large file's buffer
// with zeros first would cost as much as reading it); null when there is
// not enough memory.
ReadBuffer allocateReadBuffer(std::size_t size);

// What reading a file whole came to.
enum class WholeRead : std::uint8_t {
  Read,
  Failed,    // its size is unknown, or it ended early or could not be read
  TooLarge,  // more than this process can address, or than memory holds
  Held,      // another instance was rewriting it for all of the wait
};

// The file's bytes from its start, as they are at one moment: the size is
// taken and the bytes read while no other instance's rewrite is under way
// (beginReading, platform/file_io.h), so a rewrite that grows or shrinks the file cannot
// leave a read of the old size over the new bytes. `fileSize` is the
// file's size once known (also for TooLarge), else -1.
WholeRead readWholeFile(HeldFile& file, ReadBuffer& bytes, std::size_t& size,
                        std::int64_t& fileSize);

}  // namespace platform
