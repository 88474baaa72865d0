// The write lease of a rewrite (F_SETLEASE), a Linux call: while it is
// held, another program's open of the file waits until it is released (or
// until the kernel's lease-break time, 45 s by default, runs out). The
// kernel grants it only while no other descriptor has the file open, and
// only to the file's owner (or with CAP_LEASE); while another program has
// the file open it is asked again for a moment, then the rewrite goes
// ahead on its checks alone.
#include <fcntl.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/file_io_internal.h"

namespace platform {
namespace {

int descriptorOf(FileHandle file) {
  return static_cast<int>(file.native);
}

// How long a refused lease is asked again.
constexpr int kLeaseWaitMilliseconds = 250;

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
  // Refused with EAGAIN while another program has the file open: a quick
  // writer (open, write, close) is waited out, so that the checks that
  // follow see what it wrote; one that keeps the file open is left to them.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLeaseWaitMilliseconds);
  while (::fcntl(descriptorOf(file), F_SETLEASE, F_WRLCK) != 0) {
    if (errno != EAGAIN || Clock::now() >= until) {
      ::sigaction(SIGIO, &beforeLease, nullptr);
      return false;
    }
    const struct timespec pause { 0, 2000000 };
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

void letOthersIn(FileHandle file) {
  ::fcntl(descriptorOf(file), F_SETLEASE, F_UNLCK);
  ::sigaction(SIGIO, &beforeLease, nullptr);
}

}  // namespace platform
