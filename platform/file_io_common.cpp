#include "platform/file_io.h"

namespace platform {

bool isOpen(FileHandle file) {
  return file.native != -1;
}

bool readExactly(FileHandle file, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = readSome(file, buffer + done, size - done);
    if (got <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(FileHandle file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t put = writeSome(file, data + done, size - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace platform
