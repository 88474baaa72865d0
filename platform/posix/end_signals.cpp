#include "platform/end_signals.h"

#include <signal.h>

#include <iterator>

namespace platform {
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
