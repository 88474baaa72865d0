// POSIX implementation of the file operations, for the native build. The
// locks are set through setByteLock: Linux's own kind where it has them
// (platform/posix/beyond_posix.h), classic POSIX locks elsewhere; the
// rewrite byte's with flock beside it (setWholeFileLock).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include "platform/file_io.h"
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
  // The system says a held lock as EAGAIN or EACCES; it is told as the
  // one code a hold has here.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EACCES ? failedWith(EWOULDBLOCK)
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
    return failedWith(errno);
  }
  struct stat info {};
  if (systemCalls.fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return failedWith(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(descriptor);
    return failedWith(code);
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
    return failedWith(path.empty() ? ENOENT : EINVAL);
  }
  // O_NONBLOCK keeps a FIFO at this path from blocking the open; it is
  // dropped again once the path proves to be a regular file.
  const int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  int descriptor;
  do {
    descriptor = systemCalls.open(name.c_str(), flags, 0);
  } while (descriptor < 0 && errno == EINTR);
  const FileResult kept = keepIfRegularFile(descriptor);
  if (!kept.done) {
    return kept;
  }
  if (access == FileAccess::ReadWrite) {
    const FileResult locked = takeInstanceLock(descriptor);
    if (!locked.done) {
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

NativePath nativePathOf(std::u16string_view path) {
  return nativePathBytes(path);
}

bool pathNamesFile(const NativePath& name, FileHandle file) {
  struct stat atPath {};
  if (name.empty() || systemCalls.stat(name.c_str(), &atPath) != 0) {
    return false;
  }
  FileState now;
  const FileState named = stateFrom(atPath);
  return fileStateOf(file, now) && named.volume == now.volume && named.index == now.index;
}

bool pathStillNames(const NativePath& name, FileHandle file, const FileState& asRead) {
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

// Natively a non-blocking open is refused, not made to wait, while another
// program holds a lease on the file (an instance's rewrite among them).
update::Outcome outcomeOf(int code) {
  switch (code) {
    case EWOULDBLOCK:
      return update::Outcome::Held;
    case ENOMEM:
    case EFBIG:
      return update::Outcome::TooLarge;
    default:
      return update::Outcome::Unreadable;
  }
}

FileResult failedWith(int code) {
  return {false, outcomeOf(code), code};
}

FileResult tryWriteLock(FileHandle file, WriteLock kind) {
  const int descriptor = descriptorOf(file);
  const short type = kind == WriteLock::Shared ? F_RDLCK : F_WRLCK;
  const FileResult byte = lockResultOf(setByteLock(descriptor, type, kWriteLockOffset));
  if (!byte.done) {
    return byte;
  }
  // A program that locks the whole file with flock meets no byte lock:
  // the same hold in its kind, so that each waits for the other.
  const FileResult whole = lockResultOf(setWholeFileLock(descriptor, type));
  if (!whole.done) {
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

// ---- The disk under a file.
//
// Free space natively (statvfs), whether the file has holes, and the
// reservation; the file system's type, a quota's room and the allocation
// that keeps the size are asked beyond POSIX
// (platform/posix/beyond_posix.h).

bool diskSpaceOf(FileHandle file, DiskSpace& space) {
  struct statvfs volume {};
  bool copyOnWrite = false;
  struct stat info {};
  if (systemCalls.fstatvfs(descriptorOf(file), &volume) != 0 ||
      !readCopyOnWrite(descriptorOf(file), copyOnWrite) ||
      systemCalls.fstat(descriptorOf(file), &info) != 0) {
    return false;
  }
  const auto blocks = static_cast<std::uint64_t>(volume.f_bavail);
  const auto blockSize = static_cast<std::uint64_t>(volume.f_frsize);
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t free = blockSize != 0 && blocks > limit / blockSize ? limit : blocks * blockSize;
  // A quota on the file's part of the disk may leave less than the disk.
  std::int64_t quotaRoom = 0;
  if (readQuotaRoom(descriptorOf(file), quotaRoom) &&
      static_cast<std::uint64_t>(quotaRoom) < free) {
    free = static_cast<std::uint64_t>(quotaRoom);
  }
  space.freeBytes = static_cast<std::int64_t>(free);
  space.copyOnWrite = copyOnWrite;
  // A whole block short of the size: not the rounding of a last block.
  space.sparse = static_cast<std::int64_t>(info.st_blocks) * 512 + info.st_blksize < info.st_size;
  return true;
}

bool reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length) {
  if (length <= 0) {
    return true;
  }
  int result;
  do {
    result = systemCalls.fallocate(descriptorOf(file), static_cast<off_t>(offset),
                                   static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    return true;
  }
  return !(errno == ENOSPC || errno == EDQUOT);
}

// ---- The whole-file read's buffer.

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}
namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

}  // namespace

ReadBuffer allocateReadBuffer(std::size_t size) {
  if (size < kHugePage) {
    // malloc(0) may give null, which would read as "no memory".
    return ReadBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
  }
  // Filled by one read, a large buffer costs a page fault and a cleared page
  // for every 4 KiB: about a tenth of a run on a 100 MB file. Aligned to
  // 2 MiB and marked for huge pages, where the system gives them to those
  // who ask (Linux's transparent huge pages in "madvise" mode), it costs one
  // fault per 2 MiB instead. The mark is only a hint: where it is refused,
  // the buffer is ordinary memory.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* const bytes = std::aligned_alloc(kHugePage, rounded);
  if (bytes == nullptr) {
    return ReadBuffer();
  }
#if defined(MADV_HUGEPAGE)
  madvise(bytes, rounded, MADV_HUGEPAGE);
#endif
  return ReadBuffer(static_cast<char*>(bytes));
}

// ---- The ends held while a file is written.

namespace {

// The catchable signals whose default ends the process.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace

bool holdEndingSignals(EndingSignals& held) {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int number : kEnding) {
    sigaddset(&ending, number);
  }
  sigset_t before;
  if (::pthread_sigmask(SIG_BLOCK, &ending, &before) != 0) {
    return false;
  }
  held.blockedBefore = 0;
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (sigismember(&before, kEnding[i]) == 1) {
      held.blockedBefore |= static_cast<std::uint8_t>(1u << i);
    }
  }
  held.held = true;
  return true;
}

void releaseEndingSignals(EndingSignals& held) {
  if (!held.held) {
    return;
  }
  sigset_t ending;
  sigemptyset(&ending);
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if ((held.blockedBefore & (1u << i)) == 0) {
      sigaddset(&ending, kEnding[i]);
    }
  }
  held.held = false;
  // A signal that came meanwhile is delivered before this returns: with
  // its default, the process ends by it here.
  ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace platform
