// A count of the work the format's line-break search does, for the tests
// that hold it to linear work (a search that looked past the line it was
// asked about, as a lone CR once made it do, grows with the square of the
// lines: a count shows that where a timing would only hint at it). Only
// the tests' own copy of the library is built with KWU_TEST_COUNTERS; in
// every other build this is nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prefs {

#if KWU_TEST_COUNTERS
struct WorkCounters {
  std::uint64_t lineBreakBytes = 0;  // bytes the line-break search looked at
};
inline WorkCounters workCounters;
#endif

inline void countLineBreakBytes([[maybe_unused]] std::size_t bytes) {
#if KWU_TEST_COUNTERS
  workCounters.lineBreakBytes += bytes;
#endif
}

}  // namespace prefs
