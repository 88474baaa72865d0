#include <cstdlib>

#include "platform/read_buffer.h"

namespace platform {

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

ReadBuffer allocateReadBuffer(std::size_t size) {
  // malloc(0) may give null, which would read as "no memory".
  return ReadBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
}

}  // namespace platform
