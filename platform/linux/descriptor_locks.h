// Locks that belong to one open file description (Linux's F_OFD_SETLK):
// the instance lock and the rewrite byte of platform/instance_lock.h.
// holdWriteLock and releaseWriteLock (platform/file_io_internal.h) are
// defined beside them.
#pragma once

namespace platform {

enum class LockResult { Taken, HeldElsewhere, NotAvailable };

// Takes the instance lock on the descriptor without waiting.
LockResult takeInstanceLock(int descriptor);

}  // namespace platform
