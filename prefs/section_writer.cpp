#include "prefs/section_writer.h"

#include <new>

namespace prefs {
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
  for (const Section& section : sections) {
    if (section.parsed != nullptr) {
      writeParsed(section, *section.parsed, builder);
    } else {
      writeUnparsed(text, section.bytes, builder);
    }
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

std::string joined(const WrittenSections& out) {
  std::string bytes;
  std::size_t size = 0;
  for (const std::string_view piece : out.pieces) {
    // On 32 bits the pieces (views of the text read and of the lines
    // written) can add up to more than one string can hold.
    if (piece.size() > bytes.max_size() - size) {
      throw std::bad_alloc();
    }
    size += piece.size();
  }
  bytes.reserve(size);
  for (const std::string_view piece : out.pieces) {
    bytes += piece;
  }
  return bytes;
}

}  // namespace prefs
