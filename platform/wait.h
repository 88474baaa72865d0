// The one way the tool waits for something another program (or another
// copy of the tool) holds: the instance lock and the rewrite byte (and a
// lock another program holds over them, natively also its flock), another
// program's lease on the file, and on Windows a sharing or lock violation
// on every way of opening it. One loop, one steady clock, one deadline for
// the whole run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The deadline in seconds, as a number and as the text the messages and
// the help print, from this one definition.
#define KWU_WAIT_SECONDS 10
#define KWU_WAIT_TEXT_(seconds) #seconds
#define KWU_WAIT_TEXT(seconds) KWU_WAIT_TEXT_(seconds)
#define KWU_WAIT_SECONDS_TEXT KWU_WAIT_TEXT(KWU_WAIT_SECONDS)

namespace platform {

// A write or a read of a preference file takes moments; what is held for
// longer than this is held on purpose (an editor, a stopped process).
constexpr int kWaitSeconds = KWU_WAIT_SECONDS;

// What one attempt found: done (whatever its result), or held by another.
enum class Attempt : std::uint8_t { Done, Held };

// Told once, when the run's wait begins (the first attempt found the
// thing held), so that a front end can say why nothing seems to happen
// for a while. The one call that goes up from here: the front end passes
// it down as data.
struct WaitNotice {
  void (*started)(void* context) = nullptr;
  void* context = nullptr;
};

// A run's one wait, kept in the held file's record: every hold the run
// meets (the open, the lock bytes, the lease, the rewrite byte) draws on
// one allowance of kWaitSeconds, so a file held for good costs one wait,
// not one per step, and the notice is told once. Only time spent waiting
// counts: the moments between two steps (a box the user reads, a backup
// copy) do not.
struct Wait {
  WaitNotice notice;
  bool told = false;
  std::chrono::steady_clock::duration spent{};
};

// Makes `attempt` until it is Done or the run's wait is over by a steady
// clock: wall time, however long each pause really lasts (a Sleep(2) on
// Windows takes a whole timer tick, about 15.6 ms) and however the system
// clock is set meanwhile. The first refusal of the run tells the notice;
// once the allowance is spent, one attempt is made and no pause. The attempts are polled, not waited for in the kernel: a lock
// held by a native program under Wine would never wake a Windows wait, and
// a refused open has nothing to wait on. False when the time ran out with
// the thing still held.
bool waitWhileHeld(const std::function<Attempt()>& attempt, Wait& wait);

}  // namespace platform
