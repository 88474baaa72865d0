// Open-file-description locks (F_OFD_SETLK), a Linux call: the instance
// lock and the rewrite byte, for the native build.
#include <fcntl.h>
#include <time.h>

#include <cerrno>

#include "platform/fault_hook.h"
#include "platform/file_io_internal.h"
#include "platform/instance_lock.h"
#include "platform/linux/descriptor_locks.h"

namespace platform {
namespace {

int descriptorOf(FileHandle file) {
  return static_cast<int>(file.native);
}

}  // namespace

// An open-file-description lock belongs to this descriptor alone and goes
// with it; it conflicts with other descriptions' locks and with classic
// POSIX locks, which is what Wine's server takes for a Windows program's
// LockFileEx. (flock would not meet those at all.)
LockResult takeInstanceLock(int descriptor) {
  if (faultInjected(FileOp::Lock)) {
    return LockResult::HeldElsewhere;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(kInstanceLockOffset);
  range.l_len = static_cast<off_t>(kInstanceLockLength);
  if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0) {
    return LockResult::Taken;
  }
  if (errno == EINVAL) {
    // A kernel older than open-file-description locks: a classic lock does
    // the same here, as this process opens the file only once.
    range.l_pid = 0;
    if (::fcntl(descriptor, F_SETLK, &range) == 0) {
      return LockResult::Taken;
    }
  }
  if (errno == EAGAIN || errno == EACCES) {
    return LockResult::HeldElsewhere;
  }
  // A file system without locks (ENOLCK): there is nothing to exclude with.
  return LockResult::NotAvailable;
}

// A kernel older than open-file-description locks (EINVAL) gets a classic
// lock on the same byte, as the instance lock does: the same here, as this
// process opens the file only once.
LockResult tryWriteLock(FileHandle file, WriteLock kind) {
  struct flock range {};
  range.l_type = kind == WriteLock::Shared ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(kWriteLockOffset);
  range.l_len = 1;
  if (::fcntl(descriptorOf(file), F_OFD_SETLK, &range) == 0) {
    return LockResult::Taken;
  }
  if (errno == EINVAL) {
    range.l_pid = 0;
    if (::fcntl(descriptorOf(file), F_SETLK, &range) == 0) {
      return LockResult::Taken;
    }
  }
  // Anything else (ENOLCK): no such locks here, nothing to wait for.
  return errno == EAGAIN || errno == EACCES ? LockResult::HeldElsewhere : LockResult::NotAvailable;
}

// Polled rather than waited for in the kernel: the wait stays bounded,
// and a Windows instance under Wine could never wake a kernel wait.
void pauseBeforeRetry() {
  const struct timespec pause { 0, 2000000 };
  ::nanosleep(&pause, nullptr);
}

void releaseWriteLock(FileHandle file) {
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(kWriteLockOffset);
  range.l_len = 1;
  if (::fcntl(descriptorOf(file), F_OFD_SETLK, &range) != 0 && errno == EINVAL) {
    range.l_pid = 0;
    ::fcntl(descriptorOf(file), F_SETLK, &range);
  }
}

}  // namespace platform
