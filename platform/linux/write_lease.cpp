// The write lease of a rewrite (F_SETLEASE), a Linux call: while it is
// held, another program's open of the file waits until it is released (or
// until the kernel's lease-break time, 45 s by default, runs out). The
// kernel grants it only while no other descriptor has the file open, and
// only to the file's owner (or with CAP_LEASE). It is a courtesy, asked
// once: refused or broken, the rewrite's own checks are what stand
// between another program's change and a false success.
#include <fcntl.h>

#include <csignal>

#include "platform/file_io_internal.h"
#include "platform/posix/beyond_posix.h"

namespace platform {
namespace {

// Another program's open breaks the lease by sending the holder SIGIO,
// whose default is to end the process. The rewrite lets the open wait
// until it is through instead, so the signal is ignored while the lease is
// held and the disposition put back after.
struct sigaction beforeLease {};

}  // namespace

bool keepOthersOut(FileHandle file) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGIO, &ignore, &beforeLease) != 0) {
    return false;
  }
  if (::fcntl(descriptorOf(file), F_SETLEASE, F_WRLCK) != 0) {
    ::sigaction(SIGIO, &beforeLease, nullptr);
    return false;
  }
  return true;
}

void letOthersIn(FileHandle file) {
  ::fcntl(descriptorOf(file), F_SETLEASE, F_UNLCK);
  ::sigaction(SIGIO, &beforeLease, nullptr);
}

}  // namespace platform
