#include <cstdint>
#include <cstdlib>

#include "platform/file_io.h"
#include "platform/read_buffer.h"

namespace platform {
namespace {

WholeRead readWhileHeld(FileHandle file, ReadBuffer& bytes, std::size_t& size,
                        std::int64_t& fileSize) {
  fileSize = fileSizeOf(file);
  if (fileSize < 0) {
    return WholeRead::Failed;
  }
  // PTRDIFF_MAX: the largest object this process can address at all (on
  // 32 bits, 2 GiB less a byte).
  if (static_cast<std::uint64_t>(fileSize) > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    return WholeRead::TooLarge;
  }
  size = static_cast<std::size_t>(fileSize);
  bytes = allocateReadBuffer(size);
  if (bytes == nullptr) {
    return WholeRead::TooLarge;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = readSome(file, bytes.get() + done, size - done);
    if (got <= 0) {
      return WholeRead::Failed;
    }
    done += static_cast<std::size_t>(got);
  }
  return WholeRead::Read;
}

}  // namespace

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

WholeRead readWholeFile(HeldFile& file, ReadBuffer& bytes, std::size_t& size,
                        std::int64_t& fileSize) {
  fileSize = -1;
  // Bytes read while a rewrite holds the lock could be half old, half new.
  if (beginReading(file).status != FileStatus::Done) {
    return WholeRead::Held;
  }
  const WholeRead read = readWhileHeld(file.handle, bytes, size, fileSize);
  endReading(file);
  return read;
}

}  // namespace platform
