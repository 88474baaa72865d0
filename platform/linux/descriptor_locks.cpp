// Open-file-description locks (F_OFD_SETLK), a Linux call: setByteLock
// for the instance lock and the rewrite byte (platform/posix/file_io.cpp).
#include <fcntl.h>

#include <cerrno>

#include "platform/posix/beyond_posix.h"

namespace platform {

// An open-file-description lock belongs to this descriptor alone and goes
// with it; it conflicts with other descriptions' locks and with classic
// POSIX locks, which is what Wine's server takes for a Windows program's
// LockFileEx. (flock would not meet those at all.)
int setByteLock(int descriptor, short type, std::uint64_t offset) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0) {
    return 0;
  }
  if (errno != EINVAL) {
    return -1;
  }
  // A kernel older than open-file-description locks: a classic lock does
  // the same here, as this process opens the file only once.
  range.l_pid = 0;
  return ::fcntl(descriptor, F_SETLK, &range);
}

}  // namespace platform
