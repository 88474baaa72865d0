/*
 * Repeats an attempt until it is no longer held or a steady-clock deadline passes.
 */
#include "platform/wait.h"

#include <chrono>

#include "platform/file_io_internal.h"

namespace platform {

bool waitWhileHeld(const std::function<Attempt()>& attempt, WaitNotice notice) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  bool told = false;
  while (attempt() == Attempt::Held) {
    // Tested only after a refusal, so a pause that overruns the deadline still gets one last
    // attempt.
    if (Clock::now() >= deadline) {
      return false;
    }
    if (!told && notice.started != nullptr) {
      notice.started(notice.context);
    }
    told = true;
    pauseBeforeRetry();
  }
  return true;
}

}  // namespace platform
