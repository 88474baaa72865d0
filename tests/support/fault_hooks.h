// The fault hooks several tests need, and a holder that always takes the
// hook away again, so that a failed assertion cannot leave it set for the
// next test.
#pragma once

#include <cstddef>

#include "platform/fault_hook.h"

namespace testing_support {

class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(platform::FaultHook hook) { platform::setFaultHook(hook); }
  ~ScopedFaultHook() { platform::setFaultHook(nullptr); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

// Tests run as root, for whom permission bits refuse nothing: these stand
// in for a write-protected file and for one that cannot be opened at all.
bool refuseReadWrite(platform::FileOp op, std::size_t& bytes);
bool refuseOpening(platform::FileOp op, std::size_t& bytes);
bool failFlush(platform::FileOp op, std::size_t& bytes);

}  // namespace testing_support
