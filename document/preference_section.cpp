#include "document/preference_section.h"

#include <algorithm>
#include <cstring>

namespace document {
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
    current->bytes.end = lineBegin;
    current = &sections.emplace_back();
    current->name = headerName(text, at, lineEnd);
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

namespace {

// A piece while the written text still grows: offsets, made views at the
// end, since growing `written` moves it.
struct Run {
  bool fromWritten = false;
  std::size_t begin = 0;
  std::size_t size = 0;
};

struct PieceBuilder {
  std::string& written;
  std::vector<Run> runs;

  void extendOrAdd(bool fromWritten, std::size_t begin, std::size_t size) {
    if (!runs.empty() && runs.back().fromWritten == fromWritten &&
        runs.back().begin + runs.back().size == begin) {
      runs.back().size += size;
    } else {
      runs.push_back({fromWritten, begin, size});
    }
  }
  void copy(ByteRange range) {
    if (range.size() != 0) {
      extendOrAdd(false, range.begin, range.size());
    }
  }
  void write(const PreferenceEntry& entry) {
    const std::size_t at = written.size();
    appendEntryLine(written, entry);
    extendOrAdd(true, at, written.size() - at);
  }
  void write(std::string_view bytes) {
    const std::size_t at = written.size();
    written += bytes;
    extendOrAdd(true, at, bytes.size());
  }
};

// A section that is not parsed: the lines in normal form are copied (a run
// of them one piece, a whole section in normal form one range), the others
// written out. Telling which is which asks no more than a search for each
// line's break and a look at a few of its bytes; a line whose only fault
// is its break is written as its bytes and CR LF, and only the others are
// parsed.
void writeUnparsed(std::string_view text, ByteRange bytes, PieceBuilder& out) {
  std::size_t copiedFrom = bytes.begin;
  std::size_t from = bytes.begin;
  while (from < bytes.end) {
    from = endOfNormalFormLines(text, from, bytes.end);
    if (from == bytes.end) {
      break;
    }
    out.copy({copiedFrom, from});
    const TextLine line = lineAt(text, from);
    if (lineBytesInNormalForm(text, line)) {
      out.write(text.substr(line.begin, line.end - line.begin));
      out.write(kLineEnd);
    } else if (!line.isBlank()) {
      out.write(parseLine(text, line));
    }
    from = line.next;
    copiedFrom = from;
  }
  out.copy({copiedFrom, bytes.end});
}

void writeParsed(const Section& section, const ParsedSection& parsed, PieceBuilder& out) {
  if (section.name.has_value()) {
    if (parsed.headerLine.has_value()) {
      out.copy(*parsed.headerLine);
    } else {
      out.write(PreferenceEntry{EntryKind::Group, *section.name, {}});
    }
  }
  for (const SectionEntry& entry : parsed.entries) {
    if (entry.line.size() != 0) {
      out.copy(entry.line);
    } else {
      out.write(entry.entry);
    }
  }
}

}  // namespace

void writeSections(Encoding encoding, std::string_view text, const SectionList& sections,
                   WrittenSections& out) {
  out.written.clear();
  out.pieces.clear();
  PieceBuilder builder{out.written, {}};
  builder.write(preambleOf(encoding));
  // Sections that are not parsed lie next to each other as read, and are
  // checked and written as one range: the check reads a long range many
  // bytes at once, a section of a few dozen lines hardly so.
  for (std::size_t i = 0; i < sections.size();) {
    if (sections[i].parsed != nullptr) {
      writeParsed(sections[i], *sections[i].parsed, builder);
      ++i;
      continue;
    }
    ByteRange unparsed = sections[i].bytes;
    for (++i; i < sections.size() && sections[i].parsed == nullptr &&
              sections[i].bytes.begin == unparsed.end;
         ++i) {
      unparsed.end = sections[i].bytes.end;
    }
    writeUnparsed(text, unparsed, builder);
  }
  out.pieces.reserve(builder.runs.size());
  for (const Run& run : builder.runs) {
    if (run.size != 0) {
      out.pieces.push_back(run.fromWritten
                               ? std::string_view(out.written).substr(run.begin, run.size)
                               : text.substr(run.begin, run.size));
    }
  }
}

}  // namespace document
