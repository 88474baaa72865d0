// POSIX implementation of the file operations, for the native build. The
// locks are set through setByteLock: Linux's own kind where it has them
// (platform/posix/beyond_posix.h), classic POSIX locks elsewhere; the
// rewrite byte's with flock beside it (setWholeFileLock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_io.h"
#include "platform/instance_lock.h"
#include "platform/native_path.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

FileHandle fromDescriptor(int descriptor) {
  return FileHandle{descriptor};
}

// Each call is capped so that the count always fits the return type.
constexpr std::size_t kMaxChunk = 1u << 30;

// What an errno of an open or a lock says.
FileResult resultOf(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return {FileStatus::NotFound, code};
    case ENAMETOOLONG:
      return {FileStatus::NameTooLong, code};
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return {FileStatus::Refused, code};
    case EWOULDBLOCK:
      // A non-blocking open is refused, not made to wait, while another
      // program holds a lease on the file (an instance's rewrite among them).
      return {FileStatus::Held, code};
    default:
      return {FileStatus::Failed, code};
  }
}

// Sets (F_WRLCK, F_RDLCK) or clears (F_UNLCK) a lock on one byte of the
// file, without waiting; 0 or -1 with errno (EAGAIN or EACCES: another
// holds it). A lock of this open file description where the system has
// them, which goes with the descriptor; else a classic lock, which belongs
// to the process: the same here, as the tool opens a preference file once,
// but closing any other descriptor of that file would drop it.
int setByteLock(int descriptor, short type, std::uint64_t offset) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  if (setDescriptionLock(descriptor, range) == 0) {
    return 0;
  }
  return errno == EINVAL ? systemCalls.fcntlLock(descriptor, F_SETLK, &range) : -1;
}

// flock over the whole file, without waiting (F_RDLCK shared, F_WRLCK
// exclusive, F_UNLCK to let go): what programs that lock with flock meet.
// Not POSIX, but every POSIX system has it.
int setWholeFileLock(int descriptor, short type) {
  const int operation = type == F_UNLCK ? LOCK_UN : (type == F_RDLCK ? LOCK_SH : LOCK_EX);
  int result;
  do {
    result = ::flock(descriptor, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The result of a lock's attempt: another holds it (EAGAIN, EACCES; flock's
// EWOULDBLOCK), or the file system has no such locks (ENOLCK and the
// like): nothing to exclude with, so nothing to wait for.
FileResult lockResultOf(int result) {
  if (result == 0) {
    return {};
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EACCES
             ? FileResult{FileStatus::Held, errno}
             : FileResult{};
}

// The instance lock of a read-write open, without waiting.
FileResult takeInstanceLock(int descriptor) {
  return lockResultOf(setByteLock(descriptor, F_WRLCK, kInstanceLockOffset));
}

// Only regular files are preference files: a directory opens read-only,
// and a device or pipe has no size to read or never ends.
FileResult keepIfRegularFile(int descriptor) {
  if (descriptor < 0) {
    return resultOf(errno);
  }
  struct stat info {};
  if (systemCalls.fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return {FileStatus::Failed, S_ISDIR(info.st_mode) ? EISDIR : EINVAL};
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(descriptor);
    return resultOf(code);
  }
  return {};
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

FileResult openExistingFile(std::u16string_view path, FileAccess access, FileShare,
                            FileHandle& file) {
  file = {};
  // The path's own bytes (see native_path.h); empty when no file can have
  // that name.
  const std::string name = nativePathBytes(path);
  if (name.empty()) {
    return {path.empty() ? FileStatus::NotFound : FileStatus::Failed, EINVAL};
  }
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; it is
  // dropped again once the path proves to be a regular file.
  const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int descriptor;
  do {
    descriptor = systemCalls.open(name.c_str(), flags, 0);
  } while (descriptor < 0 && errno == EINTR);
  const FileResult kept = keepIfRegularFile(descriptor);
  if (kept.status != FileStatus::Done) {
    return kept;
  }
  if (access == FileAccess::ReadWrite) {
    const FileResult locked = takeInstanceLock(descriptor);
    if (locked.status != FileStatus::Done) {
      ::close(descriptor);
      return locked;
    }
  }
  file = fromDescriptor(descriptor);
  return {};
}

std::int64_t fileSizeOf(FileHandle file) {
  struct stat info {};
  if (systemCalls.fstat(descriptorOf(file), &info) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t readSome(FileHandle file, char* buffer, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  ssize_t got;
  do {
    got = systemCalls.read(descriptorOf(file), buffer, asked);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t readAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  ssize_t got;
  do {
    got = systemCalls.pread(descriptorOf(file), buffer, asked, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t writeSome(FileHandle file, const char* data, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  ssize_t put;
  do {
    put = systemCalls.write(descriptorOf(file), data, asked);
  } while (put < 0 && errno == EINTR);
  return put;
}

std::int64_t appendSome(FileHandle file, const char* data, std::size_t size,
                        std::int64_t& landedAt) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  const int descriptor = descriptorOf(file);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_APPEND) != 0) {
    return -1;
  }
  refreshSize(descriptor);
  ssize_t put;
  do {
    put = systemCalls.write(descriptor, data, asked);
  } while (put < 0 && errno == EINTR);
  // The position ends where this write's bytes end, whatever another
  // program appends after them.
  const off_t end = put > 0 ? systemCalls.lseek(descriptor, 0, SEEK_CUR) : 0;
  const int error = errno;
  ::fcntl(descriptor, F_SETFL, flags);
  errno = error;
  if (put < 0 || end < 0) {
    return -1;
  }
  landedAt = static_cast<std::int64_t>(end) - put;
  return put;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  const auto target = static_cast<off_t>(offset);
  return offset >= 0 && target == offset &&
         systemCalls.lseek(descriptorOf(file), target, SEEK_SET) == target;
}

bool setFileSize(FileHandle file, std::int64_t size) {
  if (systemCalls.ftruncate(descriptorOf(file), static_cast<off_t>(size)) != 0) {
    return false;
  }
  return true;
}

bool flushToDisk(FileHandle file) {
  if (systemCalls.fsync(descriptorOf(file)) != 0) {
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
  if (systemCalls.fstat(descriptorOf(file), &info) != 0) {
    return false;
  }
  state = stateFrom(info);
  return true;
}

bool pathNamesFile(std::u16string_view path, FileHandle file) {
  const std::string name = nativePathBytes(path);
  struct stat atPath {};
  if (name.empty() || systemCalls.stat(name.c_str(), &atPath) != 0) {
    return false;
  }
  FileState now;
  const FileState named = stateFrom(atPath);
  return fileStateOf(file, now) && named.volume == now.volume && named.index == now.index;
}

bool pathStillNames(std::u16string_view path, FileHandle file, const FileState& asRead) {
  const std::string name = nativePathBytes(path);
  if (name.empty()) {
    return false;
  }
  struct stat atPath {};
  if (systemCalls.stat(name.c_str(), &atPath) != 0) {
    return false;
  }
  FileState now;
  return fileStateOf(file, now) && stateFrom(atPath) == now && now == asRead;
}

FileResult tryWriteLock(FileHandle file, WriteLock kind) {
  const int descriptor = descriptorOf(file);
  const short type = kind == WriteLock::Shared ? F_RDLCK : F_WRLCK;
  const FileResult byte = lockResultOf(setByteLock(descriptor, type, kWriteLockOffset));
  if (byte.status != FileStatus::Done) {
    return byte;
  }
  // A program that locks the whole file with flock meets no byte lock:
  // the same hold in its kind, so that each waits for the other.
  const FileResult whole = lockResultOf(setWholeFileLock(descriptor, type));
  if (whole.status != FileStatus::Done) {
    setByteLock(descriptor, F_UNLCK, kWriteLockOffset);
  }
  return whole;
}

void releaseWriteLock(FileHandle file) {
  setWholeFileLock(descriptorOf(file), F_UNLCK);
  setByteLock(descriptorOf(file), F_UNLCK, kWriteLockOffset);
}

void pauseBeforeRetry() {
  const struct timespec pause { 0, 2000000 };
  ::nanosleep(&pause, nullptr);
}

}  // namespace platform
