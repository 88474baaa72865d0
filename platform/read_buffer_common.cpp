#include <cstdlib>

#include "platform/read_buffer.h"

namespace platform {

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

}  // namespace platform
