// The bytes a list of sections writes, in normal form, as pieces laid end
// to end: lines already in normal form are views of the text they were read
// from (runs of them one piece), the rest is written out once, in one pass.
// A group near the start of a large file then costs a copy of that group,
// not of the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prefs/preference_format.h"
#include "prefs/preference_section.h"

namespace prefs {

struct WrittenSections {
  WrittenSections() = default;
  // The pieces view `written` (and the text): the record stays put.
  WrittenSections(const WrittenSections&) = delete;
  WrittenSections& operator=(const WrittenSections&) = delete;

  std::string written;  // every line that is not copied, in order
  std::vector<std::string_view> pieces;
};

// `text` is what the sections' ranges and entries were read from.
void writeSections(Encoding encoding, std::string_view text, const SectionList& sections,
                   WrittenSections& out);

// The pieces joined.
std::string joined(const WrittenSections& out);

}  // namespace prefs
