/*
 * Makes the benchmark's files and reads them back. A file is written through a standard stream,
 * then flushed through the platform layer, which also does the reading; failures come back as an
 * empty path, false or an empty optional.
 */
#include "bench/bench_files.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "platform/text.h"

namespace bench {

std::filesystem::path makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += "/kwu-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the new folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

std::u16string platformPath(const std::filesystem::path& path) {
  return platform::utf8ToUtf16(path.string());
}

bool createFileWith(const std::filesystem::path& path, std::string_view bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      return false;
    }
  }
  // The stream is closed by now, but its flush only reached the operating system; this second
  // handle pushes the bytes to the device.
  platform::FileHandle file;
  platform::openExistingFile(platformPath(path), platform::FileAccess::ReadWrite,
                             platform::FileShare::Read, file);
  const bool flushed = platform::isOpen(file) && platform::flushToDisk(file);
  platform::closeFile(file);
  return flushed;
}

std::optional<FileBytes> readWholeFile(const std::filesystem::path& path) {
  platform::HeldFile file;
  std::optional<FileBytes> bytes;
  bytes.emplace();
  std::int64_t fileSize = -1;
  platform::openHeldFile(file, platformPath(path));
  if (!platform::isOpen(file.handle) ||
      !platform::readWholeFile(file, bytes->data, bytes->size, fileSize).done) {
    // Drops the buffer emplaced above, so a failed read returns no partial bytes.
    bytes.reset();
  }
  platform::releaseHeldFile(file);
  return bytes;
}

}  // namespace bench
