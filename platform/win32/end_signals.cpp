#include "platform/end_signals.h"

#include <windows.h>

#include "platform/system_calls.h"

namespace platform {
namespace {

// Shared with the console's handler, which Windows runs on a thread of its
// own: whether the file is being written, and whether an end came
// meanwhile. A process has one console, so this is one state too.
SRWLOCK stateLock = SRWLOCK_INIT;
CONDITION_VARIABLE wholeAgain = CONDITION_VARIABLE_INIT;
bool writing = false;
bool endAsked = false;

BOOL WINAPI endOnceWhole(DWORD) {
  AcquireSRWLockExclusive(&stateLock);
  if (writing) {
    endAsked = true;
    systemCalls.pauseAt(Moment::EndHeld);
    while (writing) {
      SleepConditionVariableSRW(&wholeAgain, &stateLock, INFINITE, 0);
    }
  }
  ReleaseSRWLockExclusive(&stateLock);
  return FALSE;  // the default handler ends the process
}

}  // namespace

bool holdEndingSignals(EndingSignals& held) {
  AcquireSRWLockExclusive(&stateLock);
  writing = true;
  ReleaseSRWLockExclusive(&stateLock);
  held.held = true;
  return true;
}

void releaseEndingSignals(EndingSignals& held) {
  if (!held.held) {
    return;
  }
  held.held = false;
  AcquireSRWLockExclusive(&stateLock);
  writing = false;
  const bool ending = endAsked;
  ReleaseSRWLockExclusive(&stateLock);
  WakeAllConditionVariable(&wholeAgain);
  if (ending) {
    // The handler's thread ends the process now. This one does nothing
    // more meanwhile: the run's own report and exit code would say it
    // ended as it would have without the end.
    for (;;) {
      Sleep(INFINITE);
    }
  }
}

bool holdConsoleEndsWhileWriting() {
  return SetConsoleCtrlHandler(endOnceWhole, TRUE) != FALSE;
}

}  // namespace platform
