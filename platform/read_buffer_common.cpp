#include <cstdint>
#include <cstdlib>

#include "platform/file_io_internal.h"
#include "platform/read_buffer.h"

namespace platform {
namespace {

bool readWhileHeld(FileHandle file, ReadBuffer& bytes, std::size_t& size) {
  const std::int64_t fileSize = fileSizeOf(file);
  // PTRDIFF_MAX: the largest object this process can address at all.
  if (fileSize < 0 ||
      static_cast<std::uint64_t>(fileSize) > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    return false;
  }
  size = static_cast<std::size_t>(fileSize);
  bytes = allocateReadBuffer(size);
  if (bytes == nullptr) {
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = readSome(file, bytes.get() + done, size - done);
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

bool readWholeFile(FileHandle file, ReadBuffer& bytes, std::size_t& size) {
  const bool held = holdWriteLock(file, WriteLock::Shared);
  const bool read = readWhileHeld(file, bytes, size);
  if (held) {
    releaseWriteLock(file);
  }
  return read;
}

}  // namespace platform
