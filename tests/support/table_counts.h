// What a run makes of a keyword count, from the built-in table: tests that
// know these from the table keep passing when a keyword is added to it.
#pragma once

#include <cstddef>
#include <string>

#include "document/keywords.h"

namespace testing_support {

// How many keywords the table adds to a list that holds none of them.
inline std::size_t tableSize() {
  return document::builtinKeywords().size();
}

// The count line a run writes for a list of `stored` keywords, none of
// them in the table.
inline std::string countLineAfterMerge(std::size_t stored) {
  return "NbKeywords = " + std::to_string(stored + tableSize()) + "\r\n";
}

}  // namespace testing_support
