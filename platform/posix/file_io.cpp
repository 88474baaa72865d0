// POSIX implementation of the file operations, for the native build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace platform {
namespace {

FileHandle fromDescriptor(int descriptor) {
  return FileHandle{descriptor};
}
int descriptorOf(FileHandle file) {
  return static_cast<int>(file.native);
}

// Each call is capped so that the count always fits the return type.
constexpr std::size_t kMaxChunk = 1u << 30;

// Only regular files are preference files: a directory opens read-only,
// and a device or pipe has no size to read or never ends.
FileHandle keepIfRegularFile(int descriptor) {
  if (descriptor < 0) {
    return {};
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return {};
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return {};
  }
  return fromDescriptor(descriptor);
}

}  // namespace

FileHandle openExistingFile(std::u16string_view path, FileAccess access, FileShare) {
  if (faultInjected(access == FileAccess::ReadWrite ? FileOp::OpenReadWrite : FileOp::OpenRead)) {
    return {};
  }
  const std::string name = utf16ToUtf8(path);
  if (name.empty() || name.find('\0') != std::string::npos) {
    return {};
  }
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; it is
  // dropped again once the path proves to be a regular file.
  const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags);
  } while (descriptor < 0 && errno == EINTR);
  return keepIfRegularFile(descriptor);
}

FileHandle createFileAlways(std::u16string_view path) {
  if (faultInjected(FileOp::Create)) {
    return {};
  }
  const std::string name = utf16ToUtf8(path);
  if (name.empty() || name.find('\0') != std::string::npos) {
    return {};
  }
  // Truncation waits until the path proves to be a regular file.
  const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  FileHandle file = keepIfRegularFile(descriptor);
  if (isOpen(file) && ::ftruncate(descriptorOf(file), 0) != 0) {
    closeFile(file);
  }
  return file;
}

std::int64_t fileSizeOf(FileHandle file) {
  if (faultInjected(FileOp::Size)) {
    return -1;
  }
  struct stat info {};
  if (::fstat(descriptorOf(file), &info) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t readSome(FileHandle file, char* buffer, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Read, asked)) {
    return -1;
  }
  ssize_t got;
  do {
    got = ::read(descriptorOf(file), buffer, asked);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t writeSome(FileHandle file, const char* data, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Write, asked)) {
    return -1;
  }
  ssize_t put;
  do {
    put = ::write(descriptorOf(file), data, asked);
  } while (put < 0 && errno == EINTR);
  return put;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  if (faultInjected(FileOp::Seek)) {
    return false;
  }
  const auto target = static_cast<off_t>(offset);
  return offset >= 0 && target == offset && ::lseek(descriptorOf(file), target, SEEK_SET) == target;
}

bool setFileSize(FileHandle file, std::int64_t size) {
  if (faultInjected(FileOp::SetSize)) {
    return false;
  }
  return ::ftruncate(descriptorOf(file), static_cast<off_t>(size)) == 0;
}

bool flushToDisk(FileHandle file) {
  if (faultInjected(FileOp::Flush)) {
    return false;
  }
  return ::fsync(descriptorOf(file)) == 0;
}

void closeFile(FileHandle& file) {
  if (isOpen(file)) {
    ::close(descriptorOf(file));
    file = {};
  }
}

}  // namespace platform
