// The global operator new of a program that compiles counted_allocation.cpp
// in (a test or a benchmark that counts or refuses memory; never the
// shared test library, whose other users must allocate as usual): every
// allocation is counted, and one the program's refusal says no to throws
// std::bad_alloc, as on a machine whose memory ran out. One thread only.
#pragma once

#include <cstddef>

namespace testing_support {

// How many allocations the program has asked for so far.
std::size_t allocationsMade();

// Asked before each allocation; true refuses it. Null (the start): none
// is refused.
using AllocationRefusal = bool (*)();
void setAllocationRefusal(AllocationRefusal refusal);

}  // namespace testing_support
