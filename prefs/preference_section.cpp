#include "prefs/preference_section.h"

#include <algorithm>

namespace prefs {

SectionList splitIntoSections(std::string_view text) {
  SectionList sections;
  std::size_t from = 0;
  while (from < text.size() && (text[from] == '\r' || text[from] == '\n')) {
    ++from;
  }
  Section* current = &sections.emplace_back();
  current->bytes = {from, from};
  current->bytesInNormalForm = true;
  while (from < text.size()) {
    const TextLine line = lineAt(text, from);
    if (line.isBlank()) {
      // Its blanks are bytes that writing drops.
      current->bytesInNormalForm = false;
    } else {
      const PreferenceEntry entry = parseLine(text, line);
      if (entry.kind == EntryKind::Group) {
        current->bytes.end = line.begin;
        current = &sections.emplace_back();
        current->name = entry.text;
        current->bytes.begin = line.begin;
        current->bytesInNormalForm = true;
      }
      current->bytesInNormalForm =
          current->bytesInNormalForm && writesBackAsRead(text, line, entry);
    }
    from = line.next;
  }
  current->bytes.end = text.size();
  return sections;
}

ParsedSection parseSection(std::string_view text, const Section& section) {
  ParsedSection parsed;
  std::size_t from = section.bytes.begin;
  if (section.name.has_value() && from < section.bytes.end) {
    // The header line; a group that a put appended has none.
    const TextLine header = lineAt(text, from);
    if (writesBackAsRead(text, header, parseLine(text, header))) {
      parsed.headerLine = header.asRead();
    }
    from = header.next;
  }
  // One allocation for the list; the cap keeps a run of empty lines from
  // reserving far more than it will use.
  const std::string_view bytes = bytesOf(text, section.bytes);
  parsed.entries.reserve(std::min(countLineFeeds(bytes), bytes.size() / 16) + 1);
  while (from < section.bytes.end) {
    const TextLine line = lineAt(text, from);
    if (!line.isBlank()) {
      SectionEntry& added = parsed.entries.emplace_back();
      added.entry = parseLine(text, line);
      if (writesBackAsRead(text, line, added.entry)) {
        added.line = line.asRead();
      }
    }
    from = line.next;
  }
  parsed.keys = buildKeyIndex(parsed.entries);
  return parsed;
}

}  // namespace prefs
