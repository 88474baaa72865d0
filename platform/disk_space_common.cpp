/*
 * Turns the system's unsigned free-space count into a signed one, letting the fault hook lower it
 * or fail the query.
 */
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/disk_space.h"
#include "platform/fault_hook.h"

namespace platform {

bool freeSpaceAfterFaults(std::uint64_t reported, std::int64_t& freeBytes) {
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t clamped = reported > limit ? limit : reported;
  // The hook speaks in size_t, which is 32 bits in the Windows build.
  std::size_t seen = clamped > std::numeric_limits<std::size_t>::max()
                         ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(clamped);
  // Tells a lowered figure from a merely capped one: with a 32-bit size_t, 10 GiB is seen as
  // 4294967295, and if the hook leaves that alone the full 10 GiB is returned.
  const std::size_t asFound = seen;
  if (faultInjected(FileOp::SpaceQuery, seen)) {
    return false;
  }
  freeBytes = seen < asFound ? static_cast<std::int64_t>(seen) : static_cast<std::int64_t>(clamped);
  return true;
}

}  // namespace platform
