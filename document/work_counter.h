// A count of the bytes the format's line searches and its check of normal
// form look at, for the tests that hold them to linear work (a search that
// looked past the line it was asked about, as a lone CR once made it do,
// or a check that read far past the line it refused, grows with the square
// of the lines: a count shows that where a timing would only hint at it). Only
// the tests' own copy of the library is built with KWU_TEST_COUNTERS; in
// every other build this is nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace document {

#if KWU_TEST_COUNTERS
struct WorkCounters {
  std::uint64_t lineBytes = 0;  // bytes the line searches and the check looked at
};
inline WorkCounters workCounters;
#endif

inline void countLineBytes([[maybe_unused]] std::size_t bytes) {
#if KWU_TEST_COUNTERS
  workCounters.lineBytes += bytes;
#endif
}

}  // namespace document
