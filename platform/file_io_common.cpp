#include <chrono>

#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/file_io_internal.h"
#include "platform/instance_lock.h"

namespace platform {
namespace {
// One thread uses the platform layer; like errno, this is the last word.
FailureKind lastKind = FailureKind::None;
int lastCode = 0;
}  // namespace

void recordFailure(FailureKind kind, int systemError) {
  lastKind = kind;
  lastCode = systemError;
}

FailureKind lastFailure() {
  return lastKind;
}

int lastSystemError() {
  return lastCode;
}

bool isOpen(FileHandle file) {
  return file.native != -1;
}

LockWait waitForWriteLock(FileHandle file, WriteLock kind) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kWriteLockWaitMilliseconds);
  for (;;) {
    switch (tryWriteLock(file, kind)) {
      case LockResult::Taken:
        return LockWait::Held;
      case LockResult::NotAvailable:
        return LockWait::NoLocksHere;
      case LockResult::HeldElsewhere:
        break;
    }
    if (Clock::now() >= deadline) {
      return LockWait::TimedOut;
    }
    pauseBeforeRetry();
  }
}

bool holdWriteLock(FileHandle file, WriteLock kind) {
  return waitForWriteLock(file, kind) == LockWait::Held;
}

bool readExactly(FileHandle file, char* buffer, std::size_t size) {
  const bool held = holdWriteLock(file, WriteLock::Shared);
  std::size_t done = 0;
  bool whole = true;
  while (done < size && whole) {
    const std::int64_t got = readSome(file, buffer + done, size - done);
    whole = got > 0;
    done += whole ? static_cast<std::size_t>(got) : 0;
  }
  if (held) {
    releaseWriteLock(file);
  }
  return whole;
}

namespace {
// One file is rewritten at a time; this says what endRewrite must release.
bool lockHeld = false;
bool leaseHeld = false;
}  // namespace

bool beginRewrite(FileHandle file) {
  const LockWait wait = waitForWriteLock(file, WriteLock::Exclusive);
  if (wait == LockWait::TimedOut) {
    return false;
  }
  lockHeld = wait == LockWait::Held;
  leaseHeld = keepOthersOut(file);
  faultInjected(FileOp::RewriteLocked);
  return true;
}

void endRewrite(FileHandle file) {
  if (leaseHeld) {
    letOthersIn(file);
    leaseHeld = false;
  }
  if (lockHeld) {
    releaseWriteLock(file);
    lockHeld = false;
  }
}

bool writeAll(FileHandle file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t put = writeSome(file, data + done, size - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace platform
