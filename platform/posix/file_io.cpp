// POSIX implementation of the file operations, for the native build. The
// locks are set through setByteLock (platform/posix/beyond_posix.h):
// Linux's own kind where it has them, classic POSIX locks elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/file_io_internal.h"
#include "platform/instance_lock.h"
#include "platform/native_path.h"
#include "platform/posix/beyond_posix.h"

namespace platform {
namespace {

FileHandle fromDescriptor(int descriptor) {
  return FileHandle{descriptor};
}

// The instance lock of a read-write open, without waiting.
LockResult takeInstanceLock(int descriptor) {
  if (faultInjected(FileOp::Lock)) {
    return LockResult::Held;
  }
  if (setByteLock(descriptor, F_WRLCK, kInstanceLockOffset) == 0) {
    return LockResult::Taken;
  }
  // A file system without locks (ENOLCK): there is nothing to exclude with.
  return errno == EAGAIN || errno == EACCES ? LockResult::Held : LockResult::NotAvailable;
}

// Each call is capped so that the count always fits the return type.
constexpr std::size_t kMaxChunk = 1u << 30;

void recordErrno(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      recordFailure(FailureKind::NotFound, code);
      break;
    case ENAMETOOLONG:
      recordFailure(FailureKind::NameTooLong, code);
      break;
    default:
      recordFailure(FailureKind::Other, code);
      break;
  }
}

// The path's own bytes (see native_path.h). Empty when no file can have
// that name; the failure is recorded then.
std::string nativeName(std::u16string_view path) {
  std::string name = nativePathBytes(path);
  if (name.empty()) {
    recordFailure(path.empty() ? FailureKind::NotFound : FailureKind::Other, EINVAL);
  }
  return name;
}

// Only regular files are preference files: a directory opens read-only,
// and a device or pipe has no size to read or never ends.
FileHandle keepIfRegularFile(int descriptor) {
  if (descriptor < 0) {
    // A non-blocking open is refused, not made to wait, while another
    // program holds a lease on the file (an instance's rewrite among them).
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      recordFailure(FailureKind::HeldByAnotherProgram, errno);
    } else {
      recordErrno(errno);
    }
    return {};
  }
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    recordFailure(FailureKind::Other, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    ::close(descriptor);
    return {};
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    recordErrno(errno);
    ::close(descriptor);
    return {};
  }
  return fromDescriptor(descriptor);
}

FileState stateFrom(const struct stat& info) {
  FileState state;
  state.volume = static_cast<std::uint64_t>(info.st_dev);
  state.index = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::int64_t>(info.st_size);
  state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return state;
}

}  // namespace

FileHandle openExistingFile(std::u16string_view path, FileAccess access, FileShare) {
  if (faultInjected(access == FileAccess::ReadWrite ? FileOp::OpenReadWrite : FileOp::OpenRead)) {
    recordFailure(FailureKind::Other, EIO);
    return {};
  }
  const std::string name = nativeName(path);
  if (name.empty()) {
    return {};
  }
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; it is
  // dropped again once the path proves to be a regular file.
  const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), flags);
  } while (descriptor < 0 && errno == EINTR);
  FileHandle file = keepIfRegularFile(descriptor);
  if (isOpen(file) && access == FileAccess::ReadWrite &&
      takeInstanceLock(descriptorOf(file)) == LockResult::Held) {
    closeFile(file);
    recordFailure(FailureKind::HeldByAnotherInstance, EAGAIN);
  }
  return file;
}

std::int64_t fileSizeOf(FileHandle file) {
  if (faultInjected(FileOp::Size)) {
    return -1;
  }
  struct stat info {};
  if (::fstat(descriptorOf(file), &info) != 0) {
    recordErrno(errno);
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t readSome(FileHandle file, char* buffer, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Read, asked)) {
    recordFailure(FailureKind::Other, EIO);
    return -1;
  }
  ssize_t got;
  do {
    got = ::read(descriptorOf(file), buffer, asked);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    recordErrno(errno);
  }
  return got;
}

std::int64_t readAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::ReadBack)) {
    recordFailure(FailureKind::Other, EIO);
    return -1;
  }
  ssize_t got;
  do {
    got = ::pread(descriptorOf(file), buffer, asked, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    recordErrno(errno);
  }
  return got;
}

std::int64_t writeSome(FileHandle file, const char* data, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Write, asked)) {
    recordFailure(FailureKind::Other, EIO);
    return -1;
  }
  ssize_t put;
  do {
    put = ::write(descriptorOf(file), data, asked);
  } while (put < 0 && errno == EINTR);
  if (put < 0) {
    recordErrno(errno);
  }
  return put;
}

std::int64_t appendSome(FileHandle file, const char* data, std::size_t size,
                        std::int64_t& landedAt) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Write, asked)) {
    recordFailure(FailureKind::Other, EIO);
    return -1;
  }
  const int descriptor = descriptorOf(file);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_APPEND) != 0) {
    recordErrno(errno);
    return -1;
  }
  refreshSize(descriptor);
  ssize_t put;
  do {
    put = ::write(descriptor, data, asked);
  } while (put < 0 && errno == EINTR);
  const int writeError = errno;
  // The position ends where this write's bytes end, whatever another
  // program appends after them.
  const off_t end = put > 0 ? ::lseek(descriptor, 0, SEEK_CUR) : 0;
  ::fcntl(descriptor, F_SETFL, flags);
  if (put < 0 || end < 0) {
    recordErrno(put < 0 ? writeError : errno);
    return -1;
  }
  landedAt = static_cast<std::int64_t>(end) - put;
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
  if (::ftruncate(descriptorOf(file), static_cast<off_t>(size)) != 0) {
    recordErrno(errno);
    return false;
  }
  return true;
}

bool flushToDisk(FileHandle file) {
  if (faultInjected(FileOp::Flush)) {
    return false;
  }
  if (::fsync(descriptorOf(file)) != 0) {
    recordErrno(errno);
    return false;
  }
  return true;
}

void closeFile(FileHandle& file) {
  if (isOpen(file)) {
    // Closing the descriptor releases the instance lock with it.
    ::close(descriptorOf(file));
    file = {};
  }
}

bool fileStateOf(FileHandle file, FileState& state) {
  struct stat info {};
  if (::fstat(descriptorOf(file), &info) != 0) {
    recordErrno(errno);
    return false;
  }
  state = stateFrom(info);
  return true;
}

bool pathNamesFile(std::u16string_view path, FileHandle file) {
  const std::string name = nativeName(path);
  struct stat atPath {};
  if (name.empty() || ::stat(name.c_str(), &atPath) != 0) {
    return false;
  }
  FileState now;
  const FileState named = stateFrom(atPath);
  return fileStateOf(file, now) && named.volume == now.volume && named.index == now.index;
}

bool pathStillNames(std::u16string_view path, FileHandle file, const FileState& asRead) {
  if (faultInjected(FileOp::CheckPath)) {
    return false;
  }
  const std::string name = nativeName(path);
  if (name.empty()) {
    return false;
  }
  struct stat atPath {};
  if (::stat(name.c_str(), &atPath) != 0) {
    recordErrno(errno);
    return false;
  }
  FileState now;
  return fileStateOf(file, now) && stateFrom(atPath) == now && now == asRead;
}

LockResult tryWriteLock(FileHandle file, WriteLock kind) {
  if (setByteLock(descriptorOf(file), kind == WriteLock::Shared ? F_RDLCK : F_WRLCK,
                  kWriteLockOffset) == 0) {
    return LockResult::Taken;
  }
  // Anything else (ENOLCK): no such locks here, nothing to wait for.
  return errno == EAGAIN || errno == EACCES ? LockResult::Held : LockResult::NotAvailable;
}

void releaseWriteLock(FileHandle file) {
  setByteLock(descriptorOf(file), F_UNLCK, kWriteLockOffset);
}

void pauseBeforeRetry() {
  const struct timespec pause { 0, 2000000 };
  ::nanosleep(&pause, nullptr);
}

}  // namespace platform
