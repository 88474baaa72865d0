// The file operations the preference store needs, over the operating system's
// own calls: Win32 handles in the Windows build, POSIX descriptors natively.
// Every call reports failure through its return value; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// An open file. `native` is a HANDLE on Windows and a descriptor natively.
struct FileHandle {
  std::intptr_t native = -1;
};

bool isOpen(FileHandle file);

enum class FileAccess { Read, ReadWrite };

// Which other openers the file admits while we hold it. Windows enforces it;
// POSIX has no equivalent, so it is ignored natively.
enum class FileShare { Read, ReadWrite };

// Opens an existing file. An invalid handle on failure.
FileHandle openExistingFile(std::u16string_view path, FileAccess access, FileShare share);

// Creates (or empties) a file for reading and writing, sharing reads only.
FileHandle createFileAlways(std::u16string_view path);

// The file's size in bytes, or -1.
std::int64_t fileSizeOf(FileHandle file);

// Reads at most `size` bytes at the current position; the count read, 0 at
// the end of the file, -1 on failure. Callers loop until they have enough.
std::int64_t readSome(FileHandle file, char* buffer, std::size_t size);

// Writes at most `size` bytes at the current position; the count written or
// -1. Callers loop until everything is out.
std::int64_t writeSome(FileHandle file, const char* data, std::size_t size);

// Moves the position to `offset` bytes from the start.
bool seekTo(FileHandle file, std::int64_t offset);

// Cuts or extends the file to exactly `size` bytes.
bool setFileSize(FileHandle file, std::int64_t size);

// Pushes written data through to the device.
bool flushToDisk(FileHandle file);

void closeFile(FileHandle& file);

// Loops over readSome until `size` bytes are in; false on failure or when
// the file ends early.
bool readExactly(FileHandle file, char* buffer, std::size_t size);

// Loops over writeSome until all `size` bytes are out; false otherwise.
bool writeAll(FileHandle file, const char* data, std::size_t size);

}  // namespace platform
