// Shared by the implementations: the rewrite byte's lock and the write
// lease, one attempt each, for the held file's steps in
// platform/file_io_common.cpp.
#pragma once

#include "platform/file_io.h"

namespace platform {

// The lock on kWriteLockOffset (platform/instance_lock.h).
enum class WriteLock { Shared, Exclusive };

// One attempt, without waiting: Done when taken, or when the file system
// has no such locks (nothing to wait for, nothing to release); Held while
// another holds it. And the pause between two attempts of any wait
// (platform/wait.h). Each build has its own (platform/*/file_io.cpp).
FileResult tryWriteLock(FileHandle file, WriteLock kind);
void releaseWriteLock(FileHandle file);
void pauseBeforeRetry();

// The write lease of beginRewrite (platform/file_io.h): false where the
// system refuses it or has none. Released by letOthersIn.
bool keepOthersOut(FileHandle file);
void letOthersIn(FileHandle file);

}  // namespace platform
