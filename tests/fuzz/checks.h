// The rules each fuzz target checks, as plain procedures, so that the seed
// corpus can also be replayed as an ordinary test in every build (the
// Windows one under Wine included). Each returns nullptr when every rule
// held, else the description of the first that did not.
#pragma once

#include <string_view>

namespace fuzz_checks {

// Any bytes: parsing as the format's rules say, and a stable round trip.
const char* checkFormat(std::string_view content);

// Any text: the line searches and the check for lines in normal form give
// the answers of plain loops and of the one rule of normal form, and that
// rule says what writing gives.
const char* checkScans(std::string_view text);

// A file, then after two NUL bytes a program of store calls (see
// store_check.cpp), run on the scratch file.
const char* checkStore(std::string_view input);

// A file through open, mergeKeywords and close, on the scratch file.
const char* checkMerge(std::string_view file);

}  // namespace fuzz_checks
