// The benchmark's files on disk: a private temporary folder, and writing
// and reading a file's bytes through the same platform layer the store uses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace bench {

// A fresh folder under $TMPDIR (or /tmp); empty path when none could be made.
std::filesystem::path makeTemporaryFolder();

// Creates (or empties) `path` and writes exactly `bytes`, flushed to the device.
bool createFileWith(const std::filesystem::path& path, std::string_view bytes);

// A file's whole content in one buffer, read by the store's own read.
struct FileBytes {
  platform::ReadBuffer data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// Reads `path` as the store does (platform::readWholeFile): its size, one
// buffer, one read of it all.
std::optional<FileBytes> readWholeFile(const std::filesystem::path& path);

std::u16string platformPath(const std::filesystem::path& path);

}  // namespace bench
