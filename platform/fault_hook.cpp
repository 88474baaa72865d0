/*
 * Keeps the one process-wide hook that both faultInjected overloads consult; while it is null, no
 * fault is injected.
 */
#include "platform/fault_hook.h"

namespace platform {
namespace {
FaultHook activeHook = nullptr;
}

void setFaultHook(FaultHook hook) {
  activeHook = hook;
}

bool faultInjected(FileOp op, std::size_t& bytes) {
  return activeHook != nullptr && activeHook(op, bytes);
}

bool faultInjected(FileOp op) {
  std::size_t none = 0;
  return faultInjected(op, none);
}

}  // namespace platform
