// Where a module meets its caller, running out of memory becomes a result:
// no std::bad_alloc may travel past it. A container asked to grow past
// what it can ever hold (std::length_error, on 32 bits before memory runs
// out) is the same failure.
#pragma once

#include <new>
#include <stdexcept>

namespace platform {

// Runs `work`; true when memory ran out on the way (what `work` had done
// by then stays done).
template <typename Work>
bool outOfMemoryIn(Work&& work) {
  try {
    work();
    return false;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return true;
}

}  // namespace platform
