#include "prefs/preference_section.h"

#include <algorithm>
#include <cstring>

namespace prefs {
SectionList splitIntoSections(std::string_view text) {
  SectionList sections;
  std::size_t from = 0;
  while (from < text.size() && isLineBreak(text[from])) {
    ++from;
  }
  Section* current = &sections.emplace_back();
  current->bytes = {from, from};
  // A header is a line whose first byte after its blanks is "[", so the
  // scan looks only at the "[" bytes (a search that passes over the bytes
  // between them many at a time) and at what stands before each on its
  // line; no other line is taken apart.
  const char* const base = text.data();
  std::size_t at = from;
  while (at < text.size()) {
    const auto* bracket = static_cast<const char*>(std::memchr(base + at, '[', text.size() - at));
    if (bracket == nullptr) {
      break;
    }
    at = static_cast<std::size_t>(bracket - base);
    std::size_t lineBegin = at;
    while (lineBegin > from && isBlank(text[lineBegin - 1])) {
      --lineBegin;
    }
    // The bytes before `from` are the breaks that open the text.
    if (lineBegin > from && !isLineBreak(text[lineBegin - 1])) {
      ++at;
      continue;
    }
    const std::size_t lineEnd = findLineBreak(text, at);
    const std::string_view afterBracket = text.substr(at + 1, lineEnd - at - 1);
    current->bytes.end = lineBegin;
    current = &sections.emplace_back();
    current->name = afterBracket.substr(0, afterBracket.find(']'));
    current->bytes.begin = lineBegin;
    at = lineEnd;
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
    if (lineInNormalForm(text, header)) {
      parsed.headerLine = header.asRead();
    }
    from = header.next;
  }
  // One allocation for the list, with room for the keys an update appends
  // (a merge adds a few dozen): a list that must grow for them is copied
  // into one twice its size while the old one is still held, three times
  // its memory at the peak, which on a group of a million keywords is
  // hundreds of megabytes. A small group gets a quarter more, as a list
  // that grows would. The cap keeps a run of empty lines from reserving
  // far more than it will use.
  constexpr std::size_t kRoomForPuts = 256;
  const std::string_view bytes = bytesOf(text, section.bytes);
  const std::size_t lines = std::min(countLineFeeds(bytes), bytes.size() / 16);
  parsed.entries.reserve(lines + std::min(lines / 4, kRoomForPuts) + 1);
  while (from < section.bytes.end) {
    const TextLine line = lineAt(text, from);
    if (!line.isBlank()) {
      SectionEntry& added = parsed.entries.emplace_back();
      added.entry = parseLine(text, line);
      if (lineInNormalForm(text, line)) {
        added.line = line.asRead();
      }
    }
    from = line.next;
  }
  parsed.keys = buildKeyIndex(parsed.entries);
  return parsed;
}

}  // namespace prefs
