// Locks that belong to one open file description (Linux's F_OFD_SETLK):
// the instance lock and the rewrite byte of platform/instance_lock.h.
// tryWriteLock, pauseBeforeRetry and releaseWriteLock
// (platform/file_io_internal.h) are defined beside them.
#pragma once

#include "platform/file_io_internal.h"

namespace platform {

// Takes the instance lock on the descriptor without waiting.
LockResult takeInstanceLock(int descriptor);

}  // namespace platform
