// The tool's locks on a preference file, for both builds: where they lie,
// and each build's one attempt at them (platform/*/file_io.cpp), which the
// held file's steps in platform/file_io_common.cpp wait on. The instance
// lock is one byte at 2^62, far beyond any real data. Windows refuses other
// handles' reads of a locked range, so the lock must never cover data; and
// the byte must be the same in both builds, because under Wine the Windows
// build's lock becomes a POSIX lock on that byte, which is what the native
// build's lock must meet.
#pragma once

#include <cstdint>

#include "platform/file_io.h"

namespace platform {

constexpr std::uint64_t kInstanceLockOffset = std::uint64_t{1} << 62;
constexpr std::uint64_t kInstanceLockLength = 1;

// The byte next to it: held exclusively by an instance while it rewrites
// the file, and shared by any instance while it reads the file whole.
// Natively the whole file's flock goes with it, of the same kind: other
// programs lock whole files that way, and it meets no byte lock.
constexpr std::uint64_t kWriteLockOffset = kInstanceLockOffset + 1;

// The lock on kWriteLockOffset.
enum class WriteLock { Shared, Exclusive };

// One attempt, without waiting: Done when taken (natively the byte and
// the flock), or when the file system has no such locks (nothing to wait
// for, nothing to release); Held while another holds either, nothing
// taken. And the pause between two attempts of the wait (platform/wait.h).
FileResult tryWriteLock(FileHandle file, WriteLock kind);
void releaseWriteLock(FileHandle file);
void pauseBeforeRetry();

// The write lease of beginRewrite (platform/file_io.h): false where the
// system refuses it or has none (platform/linux/descriptor_locks.cpp,
// natively). Released by letOthersIn.
bool keepOthersOut(FileHandle file);
void letOthersIn(FileHandle file);

}  // namespace platform
