// The file as the store holds it: a list of sections (the part before the
// first header, then one per group header), each the byte range it was
// read from until it is needed, and parsed into entries only then; and
// the bytes the sections write, in normal form, as pieces laid end to end:
// lines already in normal form are views of the text they were read from
// (runs of them one piece), the rest is written out once, in one pass. A
// group near the start of a large file then costs a copy of that group,
// not of the file.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/byte_range.h"
#include "document/key_index.h"
#include "document/preference_format.h"

namespace document {

struct ParsedSection {
  // The header line, with its CR LF, when it is in normal form.
  std::optional<ByteRange> headerLine;
  // Its entries in file order, then those put; a slot is an index here.
  std::vector<SectionEntry> entries;
  // Built from the entries read (an empty index finds nothing), then kept
  // up to date by each key a put adds.
  KeyIndex keys;
  // The slot the last put went to. The merge puts a group's keys in file
  // order, so the next put is tried at the slot after it first.
  std::size_t lastPut = 0;
};

struct Section {
  // The header's name; none for the part before the first header.
  std::optional<std::string_view> name;
  // Every byte read for this section: from the start of its header line to
  // the start of the next one (blank lines and breaks included). Empty for
  // a group that a put appended.
  ByteRange bytes;
  // Made when the section becomes the current group (section 0 at open, a
  // group when selected or appended by a put); until then the section is
  // only its bytes and header. Behind a pointer: most sections never
  // need it, and the list stays small.
  std::unique_ptr<ParsedSection> parsed;
};

// A deque: growing it never copies the sections already there, and a
// 100 MB file has some 100,000 of them.
using SectionList = std::deque<Section>;

// One scan of `text` for its headers; the lines between them are not
// looked at (whether they are in normal form is the writer's question, and
// only for the sections it writes). The part before the first header is
// section 0, always there; it begins after the line breaks that open the
// text (the empty line after the mark), which yield nothing.
SectionList splitIntoSections(std::string_view text);

// The section's entries and key index, from the bytes it was read from.
ParsedSection parseSection(std::string_view text, const Section& section);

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

}  // namespace document
