// Where the tool's advisory lock lies in every preference file, for both
// builds: one byte at 2^62, far beyond any real data. Windows refuses other
// handles' reads of a locked range, so the lock must never cover data; and
// the byte must be the same in both builds, because under Wine the Windows
// build's lock becomes a POSIX lock on that byte, which is what the native
// build's lock must meet.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint64_t kInstanceLockOffset = std::uint64_t{1} << 62;
constexpr std::uint64_t kInstanceLockLength = 1;

// The byte next to it: held exclusively by an instance while it rewrites
// the file, and shared by any instance while it reads the file whole.
constexpr std::uint64_t kWriteLockOffset = kInstanceLockOffset + 1;

}  // namespace platform
