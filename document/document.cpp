#include "document/document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "document/format.h"
#include "platform/text.h"

namespace document {

namespace {

// Eight bytes at a time, each with its 0x20 bit set: that folds ASCII
// letters to one case (and merges a few other pairs, which only costs an
// odd collision), so keys that match always share a cell. The high bits of
// the mix pick the cell. A last decimal digit is not hashed but added:
// keys that differ only there ("Keyword_70" to "Keyword_79") take
// neighbouring cells, so a caller walking indexed keys in order finds the
// cells it needs next already in the cache.
std::size_t cellOf(std::string_view key, std::size_t mask) {
  std::size_t digit = 0;
  if (!key.empty() && key.back() >= '0' && key.back() <= '9') {
    digit = static_cast<std::size_t>(key.back() - '0');
    key.remove_suffix(1);
  }
  constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = key.size() * kMultiplier;
  std::size_t at = 0;
  for (; at < key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, std::min<std::size_t>(8, key.size() - at));
    hash = (std::rotl(hash, 23) ^ (word | kCaseBits)) * kMultiplier;
  }
  hash ^= hash >> 29;
  return (static_cast<std::size_t>((hash * kMultiplier) >> 32) + digit) & mask;
}

std::string_view keyAt(std::span<const SectionEntry> entries, std::uint32_t cell) {
  return entries[cell - 1].entry.text;
}

// Puts `slot` in the table unless a key that matches its key is there
// already; true when it went in.
bool insertSlot(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot) {
  const std::size_t mask = index.cells.size() - 1;
  const std::string_view key = entries[slot].entry.text;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = index.cells[cell];
    if (held == 0) {
      index.cells[cell] = static_cast<std::uint32_t>(slot + 1);
      ++index.keyCount;
      return true;
    }
    if (namesMatch(keyAt(entries, held), key)) {
      return false;
    }
  }
}

// Makes room for `keys` keys, keeping those indexed so far.
void reserveCells(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t keys) {
  std::size_t cells = 16;
  while (cells < 2 * keys) {
    cells *= 2;
  }
  if (cells <= index.cells.size()) {
    return;
  }
  std::vector<std::uint32_t> previous(cells, 0);
  previous.swap(index.cells);
  index.keyCount = 0;
  for (const std::uint32_t held : previous) {
    if (held != 0) {
      insertSlot(index, entries, held - 1);
    }
  }
}

}  // namespace

KeyIndex buildKeyIndex(std::span<const SectionEntry> entries) {
  KeyIndex index;
  reserveCells(index, entries, entries.size());
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    if (entries[slot].entry.kind == EntryKind::Key && !insertSlot(index, entries, slot)) {
      index.hasDuplicates = true;
    }
  }
  return index;
}

std::optional<std::size_t> findKey(const KeyIndex& index, std::span<const SectionEntry> entries,
                                   std::string_view key) {
  if (index.cells.empty()) {
    return std::nullopt;
  }
  const std::size_t mask = index.cells.size() - 1;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = index.cells[cell];
    if (held == 0) {
      return std::nullopt;
    }
    if (namesMatch(keyAt(entries, held), key)) {
      return held - 1;
    }
  }
}

std::optional<std::size_t> findKeyNear(const KeyIndex& index, std::span<const SectionEntry> entries,
                                       std::string_view key, std::size_t likely) {
  if (!index.hasDuplicates && likely < entries.size() &&
      entries[likely].entry.kind == EntryKind::Key && namesMatch(entries[likely].entry.text, key)) {
    return likely;
  }
  return findKey(index, entries, key);
}

void addKey(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot) {
  reserveCells(index, entries, index.keyCount + 1);
  insertSlot(index, entries, slot);
}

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

namespace {

// Sections are parsed when they become the current group, so that gets
// find the index already there.
void ensureParsed(Document& document, std::size_t index) {
  Section& section = document.sections[index];
  if (section.parsed == nullptr) {
    section.parsed = std::make_unique<ParsedSection>(parseSection(document.text, section));
  }
}

bool isAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The UTF-8 form of a key or value; ASCII, the common case, without the
// general conversion.
std::string utf8Of(std::u16string_view text) {
  if (!isAscii(text)) {
    return platform::utf16ToUtf8(text);
  }
  std::string out(text.size(), '\0');
  std::transform(text.begin(), text.end(), out.begin(),
                 [](char16_t c) { return static_cast<char>(c); });
  return out;
}

// The entry of `key` in the current group, when gets may see it.
const PreferenceEntry* lookUpEntry(const Document& document, std::u16string_view key) {
  const std::size_t* index = std::get_if<std::size_t>(&document.current);
  if (document.sections.empty() || index == nullptr) {
    return nullptr;
  }
  const ParsedSection& parsed = *document.sections[*index].parsed;
  const std::optional<std::size_t> slot = findKey(parsed.keys, parsed.entries, utf8Of(key));
  return slot ? &parsed.entries[*slot].entry : nullptr;
}

// The value of `key` in the current group, when gets may see it.
std::optional<std::string_view> lookUpValue(const Document& document, std::u16string_view key) {
  const PreferenceEntry* entry = lookUpEntry(document, key);
  return entry != nullptr ? std::optional<std::string_view>(entry->value) : std::nullopt;
}

std::string_view keep(Document& document, std::string text) {
  return document.putTexts.emplace_back(std::move(text));
}

// Gives the pending group its header at the end of the file and makes it
// the current group.
void appendPendingGroup(Document& document, PendingGroup& pending) {
  Section& section = document.sections.emplace_back();
  section.name = keep(document, std::move(pending.name));
  section.bytes = {document.text.size(), document.text.size()};
  section.parsed = std::make_unique<ParsedSection>();
  document.current = document.sections.size() - 1;
}

void putValue(Document& document, std::u16string_view key, std::string value) {
  if (document.sections.empty()) {
    return;
  }
  if (PendingGroup* pending = std::get_if<PendingGroup>(&document.current)) {
    appendPendingGroup(document, *pending);
  }
  ParsedSection& parsed = *document.sections[std::get<std::size_t>(document.current)].parsed;
  std::string keyText = utf8Of(key);
  if (const std::optional<std::size_t> slot =
          findKeyNear(parsed.keys, parsed.entries, keyText, parsed.lastPut + 1)) {
    parsed.lastPut = *slot;
    SectionEntry& found = parsed.entries[*slot];
    if (found.entry.text != keyText) {
      found.entry.text = keep(document, std::move(keyText));
      found.line = {};
    }
    if (found.entry.value != value) {
      found.entry.value = keep(document, std::move(value));
      found.line = {};
    }
  } else {
    SectionEntry& added = parsed.entries.emplace_back();
    added.entry.kind = EntryKind::Key;
    added.entry.text = keep(document, std::move(keyText));
    added.entry.value = keep(document, std::move(value));
    parsed.lastPut = parsed.entries.size() - 1;
    addKey(parsed.keys, parsed.entries, parsed.lastPut);
  }
  ++document.puts;
}

}  // namespace

void readDocument(Document& document, std::string_view bytes) {
  const DecodedText decoded = decodeContent(bytes, document.convertedText);
  document.encoding = decoded.encoding;
  document.text = decoded.text;
  document.sections = splitIntoSections(document.text);
  ensureParsed(document, 0);
}

bool selectGroup(Document& document, std::u16string_view name) {
  document.current = std::size_t{0};
  if (document.sections.empty()) {
    return false;
  }
  if (name.empty()) {
    return true;
  }
  std::string wanted = platform::utf16ToUtf8(name);
  for (std::size_t i = 1; i < document.sections.size(); ++i) {
    if (namesMatch(*document.sections[i].name, wanted)) {
      ensureParsed(document, i);
      document.current = i;
      return true;
    }
  }
  document.current = PendingGroup{std::move(wanted)};
  return false;
}

std::u16string getText(Document& document, std::u16string_view key,
                       std::u16string_view defaultText) {
  const std::optional<std::string_view> found = lookUpValue(document, key);
  return found ? platform::utf8ToUtf16(trimmedValue(*found)) : std::u16string(defaultText);
}

std::int32_t getInt(Document& document, std::u16string_view key, std::int32_t defaultValue) {
  const std::optional<std::string_view> found = lookUpValue(document, key);
  return found ? numberInValue(*found) : defaultValue;
}

std::optional<std::size_t> lineOfKey(const Document& document, std::u16string_view key) {
  const PreferenceEntry* entry = lookUpEntry(document, key);
  // An entry read views the text at its key, whether or not its line kept
  // its range (only a line in normal form does); a put's key lies elsewhere.
  const char* const text = document.text.data();
  if (entry == nullptr || std::less<>()(entry->text.data(), text) ||
      std::less<>()(text + document.text.size(), entry->text.data())) {
    return std::nullopt;
  }
  return lineNumberAt(document.text, static_cast<std::size_t>(entry->text.data() - text));
}

void putText(Document& document, std::u16string_view key, std::u16string_view text) {
  putValue(document, key, utf8Of(text));
}

void putInt(Document& document, std::u16string_view key, std::int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  putValue(document, key, std::string(digits, result.ptr));
}

void renderDocument(const Document& document, WrittenSections& out) {
  writeSections(document.encoding, document.text, document.sections, out);
}

ReadLine readLineAt(std::string_view text, std::size_t from) {
  ReadLine line;
  line.begin = from;
  line.end = findLineBreak(text, from);
  if (line.end == text.size()) {
    line.next = line.end;
    line.ending = LineEnd::None;
  } else if (text[line.end] == kLineFeed) {
    line.next = line.end + 1;
    line.ending = LineEnd::Lf;
  } else if (line.end + 1 < text.size() && text[line.end + 1] == kLineFeed) {
    line.next = line.end + 2;
    line.ending = LineEnd::CrLf;
  } else {
    line.next = line.end + 1;
    line.ending = LineEnd::Cr;
  }
  return line;
}

namespace {

// The lines written, one at a time, in order. Each ends in CR LF and lies
// within one piece: the writer copies and writes whole lines.
struct WrittenLines {
  std::span<const std::string_view> pieces;
  std::size_t piece = 0;
  std::size_t at = 0;  // within pieces[piece]
};

std::string_view nextWrittenLine(WrittenLines& lines) {
  if (lines.piece == lines.pieces.size()) {
    return {};
  }
  const std::string_view piece = lines.pieces[lines.piece];
  const std::size_t lineFeed = std::min(piece.find(kLineFeed, lines.at), piece.size() - 1);
  const std::string_view line = piece.substr(lines.at, lineFeed + 1 - lines.at);
  lines.at = lineFeed + 1;
  if (lines.at == piece.size()) {
    ++lines.piece;
    lines.at = 0;
  }
  return line.substr(0, line.size() - std::min(line.size(), kLineEnd.size()));
}

struct Walk {
  std::string_view text;
  WrittenLines written;
  LineChanges& out;
};

void countEnding(LineChanges& out, LineEnd ending) {
  switch (ending) {
    case LineEnd::CrLf:
      break;
    case LineEnd::Lf:
      ++out.endingInLf;
      break;
    case LineEnd::Cr:
      ++out.endingInCr;
      break;
    case LineEnd::None:
      out.lastWithoutEnd = true;
      break;
  }
}

// The line read `line` is written as the next line written.
void pair(Walk& walk, const ReadLine& line) {
  const std::string_view written = nextWrittenLine(walk.written);
  const ByteRange read{line.begin, line.next};
  countEnding(walk.out, line.ending);
  std::vector<LineStep>& steps = walk.out.steps;
  if (walk.text.substr(line.begin, line.end - line.begin) != written) {
    steps.push_back({LineStepKind::Rewritten, 1, read, written});
  } else if (!steps.empty() && steps.back().kind == LineStepKind::Kept &&
             steps.back().read.end == read.begin) {
    ++steps.back().lines;
    steps.back().read.end = read.end;
  } else {
    steps.push_back({LineStepKind::Kept, 1, read, {}});
  }
}

void add(Walk& walk) {
  walk.out.steps.push_back({LineStepKind::Added, 1, {}, nextWrittenLine(walk.written)});
}

// The lines read in [from, end), which begin and end at a line's start:
// each one that is not blank is written as the next line written. How
// many were.
std::size_t pairLines(Walk& walk, std::size_t from, std::size_t end) {
  std::size_t paired = 0;
  while (from < end) {
    const ReadLine line = readLineAt(walk.text, from);
    if (firstNonBlank(walk.text, line.begin, line.end) == line.end) {
      walk.out.steps.push_back({LineStepKind::Dropped, 1, {line.begin, line.next}, {}});
    } else {
      pair(walk, line);
      ++paired;
    }
    from = line.next;
  }
  return paired;
}

}  // namespace

void findLineChanges(const Document& document, const WrittenSections& written, LineChanges& out) {
  out.text = document.text;
  out.steps.clear();
  out.endingInLf = 0;
  out.endingInCr = 0;
  out.lastWithoutEnd = false;
  out.readAsLatin1 = !document.convertedText.empty();
  Walk walk{document.text, {written.pieces}, out};
  if (document.sections.empty()) {
    return;
  }
  // The mark opens the first line written, an empty one: the line the
  // text read begins with when it begins with a line end (a file saved in
  // normal form), else a line added.
  std::size_t from = 0;
  const std::string_view preamble = preambleOf(document.encoding);
  if (!preamble.empty()) {
    walk.written.at = preamble.size() - kLineEnd.size();
    if (!walk.text.empty() && isLineBreak(walk.text[0])) {
      pair(walk, readLineAt(walk.text, 0));
      from = readLineAt(walk.text, 0).next;
    } else {
      add(walk);
    }
  }
  // The other line ends that open the text yield nothing.
  pairLines(walk, from, document.sections.front().bytes.begin);
  for (const Section& section : document.sections) {
    const std::size_t paired = pairLines(walk, section.bytes.begin, section.bytes.end);
    // A parsed section writes its header and every entry: those read, one
    // per line paired, then those a put appended.
    if (section.parsed != nullptr) {
      const std::size_t writes = (section.name ? 1 : 0) + section.parsed->entries.size();
      for (std::size_t i = paired; i < writes; ++i) {
        add(walk);
      }
    }
  }
}

}  // namespace document
