// The benchmark's files on disk: a private temporary folder, and writing a
// file's bytes through the same platform layer the store uses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

// A fresh folder under $TMPDIR (or /tmp); empty path when none could be made.
std::filesystem::path makeTemporaryFolder();

// Creates `path` with exactly `bytes`, flushed to the device.
bool createFileWith(const std::filesystem::path& path, std::string_view bytes);

// Puts `bytes` back into the existing file at `path`, in place, cut to
// their size and flushed to the device, so that the next timed pass starts
// from the same file with nothing left to write back.
bool restoreFile(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

std::u16string platformPath(const std::filesystem::path& path);

}  // namespace bench
