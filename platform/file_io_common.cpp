#include "platform/fault_hook.h"
#include "platform/file_io.h"
#include "platform/file_io_internal.h"
#include "platform/instance_lock.h"
#include "platform/wait.h"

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

LockWait waitForWriteLock(FileHandle file, WriteLock kind, WaitNotice notice) {
  LockResult last = LockResult::Held;
  const bool ended = waitWhileHeld(
      [&] {
        last = tryWriteLock(file, kind);
        return last == LockResult::Held ? Attempt::Held : Attempt::Done;
      },
      notice);
  if (!ended) {
    return LockWait::TimedOut;
  }
  return last == LockResult::Taken ? LockWait::Taken : LockWait::NoLocksHere;
}

namespace {

// One way of opening the file, as the store tries them in turn.
struct OpenAttempt {
  FileAccess access;
  FileShare share;
};
constexpr OpenAttempt kOpenAttempts[] = {{FileAccess::ReadWrite, FileShare::Read},
                                         {FileAccess::Read, FileShare::Read},
                                         {FileAccess::Read, FileShare::ReadWrite}};

bool heldByAnother(FailureKind kind) {
  return kind == FailureKind::HeldByAnotherInstance || kind == FailureKind::HeldByAnotherProgram;
}

}  // namespace

OpenedAs openPreferenceFile(std::u16string_view path, FileHandle& file, WaitNotice notice) {
  OpenedAs opened = OpenedAs::Failed;
  const bool ended = waitWhileHeld(
      [&] {
        bool held = true;
        for (const OpenAttempt& attempt : kOpenAttempts) {
          file = openExistingFile(path, attempt.access, attempt.share);
          if (isOpen(file) && attempt.access == FileAccess::Read && held) {
            // The holder that refused the read-write open may have let go
            // just now (a native instance's lease under Wine: measured, 1 of
            // 24 runs read-only): asked once more before settling for reading,
            // with the read-only handle closed first, as its sharing mode
            // would refuse our own writer.
            closeFile(file);
            file = openExistingFile(path, FileAccess::ReadWrite, FileShare::Read);
            if (isOpen(file)) {
              opened = OpenedAs::ReadWrite;
              return Attempt::Done;
            }
            if (lastFailure() == FailureKind::HeldByAnotherInstance) {
              opened = OpenedAs::Held;
              return Attempt::Held;
            }
            file = openExistingFile(path, attempt.access, attempt.share);
          }
          if (isOpen(file)) {
            opened =
                attempt.access == FileAccess::ReadWrite ? OpenedAs::ReadWrite : OpenedAs::ReadOnly;
            return Attempt::Done;
          }
          held = held && heldByAnother(lastFailure());
          // Another instance holds it for writing: reading it now would only
          // give a read-only run; its rewrite takes moments.
          if (lastFailure() == FailureKind::HeldByAnotherInstance) {
            break;
          }
        }
        opened = held ? OpenedAs::Held : OpenedAs::Failed;
        return held ? Attempt::Held : Attempt::Done;
      },
      notice);
  return ended ? opened : OpenedAs::Held;
}

namespace {
// One file is rewritten at a time; this says what endRewrite must release.
bool lockHeld = false;
bool leaseHeld = false;
}  // namespace

bool beginRewrite(FileHandle file, WaitNotice notice) {
  const LockWait wait = waitForWriteLock(file, WriteLock::Exclusive, notice);
  if (wait == LockWait::TimedOut) {
    return false;
  }
  lockHeld = wait == LockWait::Taken;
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
