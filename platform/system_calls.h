// The system calls the platform layer makes on a preference file and on
// a copy being made of it, as one table of function pointers, each the
// real call until a test puts its own in its place: to make a call fail
// as the system would (-1 with errno natively, FALSE or
// INVALID_HANDLE_VALUE with the last error on Windows), move fewer bytes
// than asked, or play another program just before the call goes ahead.
// The file layer (platform/*/file_io.cpp) and the free space and
// reservation (disk_space) make every call listed here on the file
// through it, and a new copy is opened through it (new_file). What a path
// names (path_query) is asked of the system directly, so that a test's
// fault never becomes the reason a message gives; so are a quota's
// numbers in /sys and a folder's flush.
//
// `pauseAt` is no call of the system: the moments of a rewrite where a
// test plays another program, so that the window it needs is certain,
// not a matter of timing. It does nothing unless a test sets it.
//
// Without a test, each call costs one call through a pointer.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#endif

namespace platform {

// The moments of a rewrite, in the order they come.
enum class Moment : std::uint8_t {
  RewriteLocked,  // the rewrite byte (and the lease, where granted) just taken
  PathChecked,    // the path, size and time just found as read
  BytesChecked,   // the bytes to replace just found as read, the first write next
  BelowOldEnd,    // the blocks below the old end written, the growth (if any) next
  BeforeCut,      // the new bytes written, the cut (if any) next
  Cut,            // cut to the new, smaller size, the flush next
  Flushed,        // flushed to the device, the last checks next
  // A failed write's restore: the old bytes written back, its look at the
  // size and its cut (if any) next.
  RestoreWritten,
  // Windows, on the console handler's thread: a Ctrl-C, Ctrl-Break or
  // close came while the file is being written, and waits until it is whole.
  EndHeld,
};

struct SystemCalls {
#ifdef _WIN32
  // Every open: the held file's (OPEN_EXISTING), the look at what a path names
  // now (no access asked), a new copy (CREATE_NEW).
  decltype(&::CreateFileW) CreateFileW;
  // The file's content at the position (no OVERLAPPED), and the read-back
  // at an offset (an OVERLAPPED).
  decltype(&::ReadFile) ReadFile;
  // At the position, and at the end (the OVERLAPPED's write-to-end offset).
  decltype(&::WriteFile) WriteFile;
  // To a position (FILE_BEGIN: the seek, and before a cut), and where an
  // append ended (FILE_CURRENT).
  decltype(&::SetFilePointerEx) SetFilePointerEx;
  decltype(&::SetEndOfFile) SetEndOfFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  // The instance lock and the rewrite byte (platform/file_io.h).
  decltype(&::LockFileEx) LockFileEx;
  decltype(&::GetFileSizeEx) GetFileSizeEx;
  // Which file a handle reaches, its size and time (the state as read).
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  // The free space of the volume a file is on.
  decltype(&::GetDiskFreeSpaceExW) GetDiskFreeSpaceExW;
  // The reservation of the growth (FileAllocationInfo).
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
#else
  // open with its mode always given (ignored without O_CREAT, O_TMPFILE):
  // the held file's opens, a new copy's.
  int (*open)(const char* path, int flags, mode_t mode);
  // The file's content at the position.
  ssize_t (*read)(int descriptor, void* buffer, size_t size);
  // The read-back at an offset, of what the file holds.
  ssize_t (*pread)(int descriptor, void* buffer, size_t size, off_t offset);
  // At the position, and at the end (O_APPEND set for that write).
  ssize_t (*write)(int descriptor, const void* data, size_t size);
  // To a position (SEEK_SET), and where an append ended (SEEK_CUR).
  off_t (*lseek)(int descriptor, off_t offset, int whence);
  int (*ftruncate)(int descriptor, off_t size);
  int (*fsync)(int descriptor);
  // fcntl's lock commands (F_OFD_SETLK, F_SETLK) alone: the instance lock
  // and the rewrite byte (platform/file_io.h).
  int (*fcntlLock)(int descriptor, int command, struct flock* range);
  // Which file a descriptor or a path reaches, its size and time.
  int (*fstat)(int descriptor, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  // The free space of the file system a file is on.
  int (*fstatvfs)(int descriptor, struct statvfs* volume);
  // Allocates a range keeping the file's size (Linux's fallocate with
  // FALLOC_FL_KEEP_SIZE; where the system has none, it fails with
  // EOPNOTSUPP): the reservation of the growth.
  int (*fallocate)(int descriptor, off_t offset, off_t length);
#endif
  void (*pauseAt)(Moment moment);
};

// The one table (platform/*/system_calls.cpp).
extern SystemCalls systemCalls;

}  // namespace platform
