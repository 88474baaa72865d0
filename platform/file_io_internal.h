// Shared by the implementations: why the last failed call failed (for
// lastFailure() and lastSystemError() in platform/file_io.h), and the lock
// that keeps readers out of a rewrite.
#pragma once

#include "platform/file_io.h"
#include "platform/wait.h"

namespace platform {

void recordFailure(FailureKind kind, int systemError);

// What one attempt at a lock found: taken, held by another instance (or
// program), or not to be had on this file system at all.
enum class LockResult { Taken, Held, NotAvailable };

// The lock on kWriteLockOffset (platform/instance_lock.h).
enum class WriteLock { Shared, Exclusive };

// One attempt, without waiting; and the pause between two attempts of any
// wait (platform/wait.h). Each build has its own (platform/*/file_io.cpp).
LockResult tryWriteLock(FileHandle file, WriteLock kind);
void pauseBeforeRetry();

// What waiting for the lock came to. TimedOut: another instance held it
// for all of the tool's wait (platform/wait.h).
enum class LockWait { Taken, NoLocksHere, TimedOut };

// Tries until the lock is taken, it proves not to exist here, or the wait
// runs out (platform/wait.h).
LockWait waitForWriteLock(FileHandle file, WriteLock kind, WaitNotice notice = {});
void releaseWriteLock(FileHandle file);

// The write lease of beginRewrite (platform/file_io.h): false where the
// system refuses it or has none. Released by letOthersIn.
bool keepOthersOut(FileHandle file);
void letOthersIn(FileHandle file);

}  // namespace platform
