#include "bench/bench_files.h"

#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "platform/text.h"

namespace bench {
namespace {

bool replaceContent(platform::FileHandle file, std::string_view bytes) {
  return platform::seekTo(file, 0) && platform::writeAll(file, bytes.data(), bytes.size()) &&
         platform::setFileSize(file, static_cast<std::int64_t>(bytes.size())) &&
         platform::flushToDisk(file);
}

}  // namespace

std::filesystem::path makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += "/kwu-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

std::u16string platformPath(const std::filesystem::path& path) {
  return platform::utf8ToUtf16(path.string());
}

bool createFileWith(const std::filesystem::path& path, std::string_view bytes) {
  platform::FileHandle file = platform::createFileAlways(platformPath(path));
  if (!platform::isOpen(file)) {
    return false;
  }
  const bool written = replaceContent(file, bytes);
  platform::closeFile(file);
  return written;
}

bool restoreFile(const std::filesystem::path& path, std::string_view bytes) {
  platform::FileHandle file = platform::openExistingFile(
      platformPath(path), platform::FileAccess::ReadWrite, platform::FileShare::Read);
  if (!platform::isOpen(file)) {
    return false;
  }
  const bool written = replaceContent(file, bytes);
  platform::closeFile(file);
  return written;
}

std::string readFileBytes(const std::filesystem::path& path) {
  platform::FileHandle file = platform::openExistingFile(
      platformPath(path), platform::FileAccess::Read, platform::FileShare::ReadWrite);
  if (!platform::isOpen(file)) {
    return {};
  }
  std::string bytes;
  const std::int64_t size = platform::fileSizeOf(file);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    if (!platform::readExactly(file, bytes.data(), bytes.size())) {
      bytes.clear();
    }
  }
  platform::closeFile(file);
  return bytes;
}

}  // namespace bench
