// Memory for a file read whole in one go. Its own unit so that the system
// may be told how the memory will be used (see the POSIX version).
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct FreeReadBuffer {
  void operator()(char* bytes) const;
};
using ReadBuffer = std::unique_ptr<char[], FreeReadBuffer>;

// Room for `size` bytes, left uninitialised (filling a large file's buffer
// with zeros first would cost as much as reading it); null when there is
// not enough memory.
ReadBuffer allocateReadBuffer(std::size_t size);

}  // namespace platform
