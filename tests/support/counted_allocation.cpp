/*
 * Puts malloc and free behind the program's global operator new and delete, so that each request
 * through these forms is counted and the installed hook can make it fail.
 */
#include "tests/support/counted_allocation.h"

#include <cstdlib>
#include <new>

namespace testing_support {
namespace {

// One thread only: plain values suffice.
std::size_t made = 0;
AllocationRefusal refuse = nullptr;

void* allocate(std::size_t size) {
  // Counted before the hook is asked, so a refused request counts too.
  ++made;
  if (refuse == nullptr || !refuse()) {
    // malloc(0) may return null, which here would pass for memory run out.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
      return memory;
    }
  }
  throw std::bad_alloc();
}

}  // namespace

std::size_t allocationsMade() {
  return made;
}

void setAllocationRefusal(AllocationRefusal refusal) {
  refuse = refusal;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
  return testing_support::allocate(size);
}
void* operator new[](std::size_t size) {
  return testing_support::allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
