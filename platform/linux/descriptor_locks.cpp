// What keeps others out, with Linux's own calls: open-file-description
// locks (F_OFD_SETLK), which setByteLock takes for the instance lock and
// the rewrite byte (platform/posix/file_io.cpp); and the write lease of a
// rewrite.
//
// The write lease (F_SETLEASE): while it is
// held, another program's open of the file waits until it is released (or
// until the kernel's lease-break time, 45 s by default, runs out). The
// kernel grants it only while no other descriptor has the file open, and
// only to the file's owner (or with CAP_LEASE). It is a courtesy, asked
// once: refused or broken, the rewrite's own checks are what stand
// between another program's change and a false success.
#include <fcntl.h>

#include <csignal>

#include "platform/instance_lock.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {

// An open-file-description lock belongs to this descriptor alone and goes
// with it; it conflicts with other descriptions' locks and with classic
// POSIX locks, which is what Wine's server takes for a Windows program's
// LockFileEx. (flock would not meet those at all.)
int setDescriptionLock(int descriptor, struct flock& range) {
  return systemCalls.fcntlLock(descriptor, F_OFD_SETLK, &range);
}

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
