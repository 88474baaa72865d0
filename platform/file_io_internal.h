// Shared by the implementations: why the last failed call failed (for
// lastFailure() and lastSystemError() in platform/file_io.h), and the lock
// that keeps readers out of a rewrite.
#pragma once

#include "platform/file_io.h"

namespace platform {

void recordFailure(FailureKind kind, int systemError);

// The lock on kWriteLockOffset (platform/instance_lock.h), waited for up to
// kWriteLockWaitMilliseconds. False when it was not taken (then there is
// nothing to release).
enum class WriteLock { Shared, Exclusive };
bool holdWriteLock(FileHandle file, WriteLock kind);
void releaseWriteLock(FileHandle file);

}  // namespace platform
