#include "prefs/preference_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prefs {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPreamble = "\xEF\xBB\xBF\r\n";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// Reads without the mark are taken as Latin-1: each byte is the character
// with that code, so bytes from 0x80 up become two UTF-8 bytes.
void latin1ToUtf8(std::string_view bytes, std::vector<char>& out) {
  std::size_t high = 0;
  for (const char c : bytes) {
    high += static_cast<unsigned char>(c) >> 7;
  }
  out.resize(bytes.size() + high);
  char* cursor = out.data();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      *cursor++ = c;
    } else {
      *cursor++ = static_cast<char>(0xC0 | (b >> 6));
      *cursor++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

// Most lines are a few dozen bytes: too short for a library search to earn
// back its call, so where SSE2 is there the searches below compare 16 bytes
// at a time inline, and leave what is left to memchr.

// Finds the next CR or LF at or after `from`; `end` when there is none.
const char* findLineBreak(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns)));
    if (hits != 0) {
      return from + std::countr_zero(static_cast<unsigned>(hits));
    }
    from += 16;
  }
#endif
  const auto* lf =
      static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
  const char* limit = lf != nullptr ? lf : end;
  const auto* cr =
      static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(limit - from)));
  return cr != nullptr ? cr : limit;
}

// The offset of the first `wanted` in `text`, or npos.
std::size_t findByte(std::string_view text, char wanted) {
  const char* from = text.data();
  const char* const end = from + text.size();
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(wanted);
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern));
    if (hits != 0) {
      return static_cast<std::size_t>(from - text.data()) +
             static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
    from += 16;
  }
#endif
  const auto* found =
      static_cast<const char*>(std::memchr(from, wanted, static_cast<std::size_t>(end - from)));
  return found != nullptr ? static_cast<std::size_t>(found - text.data()) : std::string_view::npos;
}

// Where a line ends and where its first "=" is (npos when it has none).
struct LineShape {
  std::size_t end = 0;
  std::size_t firstEquals = std::string_view::npos;
};

// One pass for both: the writer asks this of every line it copies.
LineShape shapeOfLine(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const char* cursor = base + from;
  const char* const end = base + text.size();
  LineShape shape;
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i equalSigns = _mm_set1_epi8('=');
  while (end - cursor >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
    auto breaks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns))));
    auto equals = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, equalSigns)));
    if (breaks != 0) {
      // Only the "=" before the break count.
      equals &= (breaks & -breaks) - 1;
    }
    const auto offset = static_cast<std::size_t>(cursor - base);
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = offset + static_cast<std::size_t>(std::countr_zero(equals));
    }
    if (breaks != 0) {
      shape.end = offset + static_cast<std::size_t>(std::countr_zero(breaks));
      return shape;
    }
    cursor += 16;
  }
#endif
  for (; cursor < end && !isLineBreak(*cursor); ++cursor) {
    if (*cursor == '=' && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = static_cast<std::size_t>(cursor - base);
    }
  }
  shape.end = static_cast<std::size_t>(cursor - base);
  return shape;
}

// Whether the line at `from`, of that shape, and its break are what writing
// its entry gives. Each case is what `writesBackAsRead` asks of the entry
// `parseLine` would make, worked out on the bytes themselves.
bool lineInNormalForm(std::string_view text, std::size_t from, const LineShape& shape) {
  const std::size_t end = shape.end;
  // Not empty (a line begins after the breaks, so empty means the text
  // ended), exactly one CR LF as the break and no further break after it.
  if (end == from || text.size() - end < 2 || text[end] != '\r' || text[end + 1] != '\n' ||
      (text.size() - end > 2 && isLineBreak(text[end + 2]))) {
    return false;
  }
  switch (text[from]) {
    case ' ':
    case '\t':
      // Indented, or blank.
      return false;
    case ';':
      // ";" then exactly the one space the reader drops.
      return end - from >= 2 && text[from + 1] == ' ';
    case '[': {
      // The first "]" is the last byte: nothing after the name's end.
      const std::string_view name = text.substr(from + 1, end - from - 1);
      return !name.empty() && findByte(name, ']') == name.size() - 1;
    }
    default: {
      // One space on each side of the first "=", and no other blank next to
      // either: the reader drops exactly those two.
      const std::size_t equals = shape.firstEquals;
      return equals != std::string_view::npos && equals >= from + 2 && equals + 1 < end &&
             text[equals - 1] == ' ' && !isBlank(text[equals - 2]) && text[equals + 1] == ' ' &&
             (equals + 2 == end || !isBlank(text[equals + 2]));
    }
  }
}

#if defined(__SSE2__)
// Finds lines 64 bytes at a time: a mask of the breaks and one of the "="
// bytes of a block, so that a line's end and its first "=" cost a bit
// search each, not a loop whose length changes with every line (whose exit
// the processor would keep guessing wrong). The last 64 bytes of the text
// are left to `shapeOfLine`, so that no load reads past the text.
class LineFinder {
 public:
  explicit LineFinder(std::string_view text) : text_(text) {}

  LineShape shapeAt(std::size_t from) {
    if (text_.size() - from < 64) {
      return shapeOfLine(text_, from);
    }
    if (!loaded_ || from - blockBegin_ >= 64) {
      load(from);
    }
    const std::uint64_t notBefore = ~std::uint64_t{0} << (from - blockBegin_);
    std::uint64_t breaks = breaks_ & notBefore;
    std::uint64_t equals = equals_ & notBefore;
    LineShape shape;
    while (breaks == 0) {
      // The line goes on past this block.
      if (equals != 0 && shape.firstEquals == std::string_view::npos) {
        shape.firstEquals = blockBegin_ + static_cast<std::size_t>(std::countr_zero(equals));
      }
      if (text_.size() - blockBegin_ - 64 < 64) {
        return shapeOfLine(text_, from);
      }
      load(blockBegin_ + 64);
      breaks = breaks_;
      equals = equals_;
    }
    shape.end = blockBegin_ + static_cast<std::size_t>(std::countr_zero(breaks));
    // Only the "=" before the break count.
    equals &= (breaks & (~breaks + 1)) - 1;
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = blockBegin_ + static_cast<std::size_t>(std::countr_zero(equals));
    }
    return shape;
  }

 private:
  void load(std::size_t begin) {
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i equalSigns = _mm_set1_epi8('=');
    breaks_ = 0;
    equals_ = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + begin + 16 * part));
      const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns))));
      const auto equals =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, equalSigns)));
      breaks_ |= std::uint64_t{breaks} << (16 * part);
      equals_ |= std::uint64_t{equals} << (16 * part);
    }
    blockBegin_ = begin;
    loaded_ = true;
  }

  std::string_view text_;
  bool loaded_ = false;
  std::size_t blockBegin_ = 0;
  std::uint64_t breaks_ = 0;  // bit i: the byte at blockBegin_ + i
  std::uint64_t equals_ = 0;
};

// How many bytes from `from` (a line's start, with 64 bytes of text from
// there) are whole lines in normal form, up to `end`, told from masks of
// the 64 bytes alone; 0 when the masks cannot tell (a line that fails, a
// comment or header line first, a line longer than the block). The caller
// then takes one line by itself. Key lines are the common case, so the
// masks check exactly their rule, for every line of the block at once:
// one CR LF after each line and no break or blank after it, then one space
// on each side of the line's first "=" and no blank beyond them.
std::size_t normalFormLinesInBlock(std::string_view text, std::size_t from, std::size_t end) {
  const auto maskOf = [&](char wanted) {
    const __m128i pattern = _mm_set1_epi8(wanted);
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from + 16 * part));
      mask |=
          std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)))}
          << (16 * part);
    }
    return mask;
  };
  const std::uint64_t lineFeeds = maskOf('\n');
  const std::uint64_t returns = maskOf('\r');
  const std::uint64_t breaks = lineFeeds | returns;
  const std::uint64_t spaces = maskOf(' ');
  const std::uint64_t blanks = spaces | maskOf('\t');
  // Bit i: a line begins at from + i (bit 0 by the caller's word).
  const std::uint64_t lineStarts = 1 | (lineFeeds << 1);
  const std::uint64_t special = lineStarts & (maskOf(';') | maskOf('['));
  if ((special & 1) != 0) {
    return 0;
  }
  // The lines looked at end with an LF before bit 63 (so that the byte
  // after it is in the block), before `end` and before the first comment
  // or header line.
  std::size_t limit = std::min<std::size_t>(63, end - from);
  if (special != 0) {
    limit = std::min<std::size_t>(limit, static_cast<std::size_t>(std::countr_zero(special)));
  }
  const std::uint64_t lineFeedsIn = lineFeeds & ((std::uint64_t{1} << limit) - 1);
  if (lineFeedsIn == 0) {
    return 0;
  }
  const int last = 63 - std::countl_zero(lineFeedsIn);
  const std::uint64_t region = (std::uint64_t{2} << last) - 1;
  const std::uint64_t starts = lineStarts & region;
  const std::uint64_t lineEnds = returns & region;
  const std::uint64_t equals = maskOf('=') & region;
  // Every break a CR LF pair; no break and no blank where a line begins
  // (the one after the region included: no third break after a CR LF).
  if (((returns & region) << 1) != lineFeedsIn || (lineStarts & breaks) != 0 ||
      (starts & blanks) != 0 || (starts & equals) != 0) {
    return 0;
  }
  // Each line is the run from its start to its CR; adding its start bit
  // carries up to the first "=" in it, or to the CR when it has none.
  const std::uint64_t lines = lineEnds - starts;
  const std::uint64_t carried = (lines & ~equals) + starts;
  const std::uint64_t firstEquals = carried & equals;
  if ((carried & lineEnds) != 0 || ((firstEquals >> 1) & ~spaces) != 0 ||
      ((firstEquals << 1) & ~spaces) != 0 || ((firstEquals >> 2) & blanks) != 0 ||
      ((firstEquals << 2) & blanks) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(last) + 1;
}
#else
class LineFinder {
 public:
  explicit LineFinder(std::string_view text) : text_(text) {}
  LineShape shapeAt(std::size_t from) const { return shapeOfLine(text_, from); }

 private:
  std::string_view text_;
};
#endif

}  // namespace

std::size_t findLineBreakFrom(std::string_view text, std::size_t from) {
  return static_cast<std::size_t>(findLineBreak(text.data() + from, text.data() + text.size()) -
                                  text.data());
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  LineFinder lines(text);
  while (from < end) {
#if defined(__SSE2__)
    if (text.size() - from >= 64) {
      if (const std::size_t run = normalFormLinesInBlock(text, from, end); run != 0) {
        from += run;
        continue;
      }
    }
#endif
    const LineShape shape = lines.shapeAt(from);
    if (!lineInNormalForm(text, from, shape)) {
      return from;
    }
    from = shape.end + 2;
  }
  return from;
}

// Tallied in blocks of up to 255 bytes so that the tally fits a byte,
// which lets the compiler compare many bytes at once; std::count widens
// every byte to a 64-bit counter instead.
std::size_t countLineFeeds(std::string_view text) {
  std::size_t total = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t blockEnd = std::min(text.size(), i + 255);
    std::uint8_t tally = 0;
    for (; i < blockEnd; ++i) {
      tally = static_cast<std::uint8_t>(tally + (text[i] == '\n'));
    }
    total += tally;
  }
  return total;
}

DecodedText decodeContent(std::string_view content, std::vector<char>& converted) {
  converted.clear();
  if (content.size() >= 3 && content.substr(0, 3) == kByteOrderMark) {
    return {Encoding::Utf8, content.substr(3)};
  }
  if (content.empty()) {
    return {Encoding::None, {}};
  }
  latin1ToUtf8(content, converted);
  return {Encoding::Utf8, std::string_view(converted.data(), converted.size())};
}

TextLine lineAt(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* const lineEnd = findLineBreak(base + from, end);
  TextLine line;
  line.begin = from;
  line.textBegin = from;
  while (base + line.textBegin < lineEnd && isBlank(text[line.textBegin])) {
    ++line.textBegin;
  }
  line.end = static_cast<std::size_t>(lineEnd - base);
  line.next = line.end;
  while (line.next < text.size() && isLineBreak(text[line.next])) {
    ++line.next;
  }
  return line;
}

PreferenceEntry parseLine(std::string_view text, const TextLine& line) {
  std::string_view rest = text.substr(line.textBegin, line.end - line.textBegin);
  PreferenceEntry entry;
  if (rest.front() == ';') {
    entry.kind = EntryKind::Comment;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == ' ') {
      rest.remove_prefix(1);
    }
    entry.text = rest;
    return entry;
  }
  if (rest.front() == '[') {
    entry.kind = EntryKind::Group;
    rest.remove_prefix(1);
    entry.text = rest.substr(0, findByte(rest, ']'));
    return entry;
  }
  entry.kind = EntryKind::Key;
  const std::size_t equals = findByte(rest, '=');
  std::string_view key = rest.substr(0, equals);
  while (!key.empty() && isBlank(key.back())) {
    key.remove_suffix(1);
  }
  entry.text = key;
  if (equals != std::string_view::npos) {
    std::string_view value = rest.substr(equals + 1);
    while (!value.empty() && isBlank(value.front())) {
      value.remove_prefix(1);
    }
    entry.value = value;
  }
  return entry;
}

bool writesBackAsRead(std::string_view text, const TextLine& line, const PreferenceEntry& entry) {
  // No indentation, and exactly one CR LF as the break.
  if (line.textBegin != line.begin || line.next - line.end != 2 || text[line.end] != '\r' ||
      text[line.end + 1] != '\n') {
    return false;
  }
  const std::string_view bytes = text.substr(line.begin, line.end - line.begin);
  switch (entry.kind) {
    case EntryKind::Comment:
      // ";" then exactly the one space the reader drops.
      return bytes.size() == entry.text.size() + 2 && bytes[1] == ' ';
    case EntryKind::Group:
      // "[" + name + "]" and nothing after it.
      return bytes.size() == entry.text.size() + 2;
    case EntryKind::Key: {
      // The key ends just before " = ", and the value starts just after:
      // the reader dropped exactly those two blanks.
      const std::size_t k = entry.text.size();
      // Byte by byte: a library compare of three bytes costs a call per line.
      return bytes.size() == k + 3 + entry.value.size() && bytes[k] == ' ' && bytes[k + 1] == '=' &&
             bytes[k + 2] == ' ';
    }
  }
  return false;
}

void parsePreferences(std::string_view content, PreferenceDocument& document) {
  document.entries.clear();
  const DecodedText decoded = decodeContent(content, document.convertedText);
  document.encoding = decoded.encoding;
  const std::string_view text = decoded.text;

  // One allocation for the whole list instead of a doubling that copies it
  // again and again. LF ends nearly every line; the cap keeps a file of
  // mostly empty lines from reserving far more than it will use.
  const std::size_t lineFeeds = countLineFeeds(text);
  document.entries.reserve(std::min(lineFeeds, text.size() / 16) + 1);

  for (std::size_t from = 0; from < text.size();) {
    const TextLine line = lineAt(text, from);
    if (!line.isBlank()) {
      document.entries.push_back(parseLine(text, line));
    }
    from = line.next;
  }
}

std::string_view preambleOf(Encoding encoding) {
  return encoding == Encoding::Utf8 ? kPreamble : std::string_view();
}

void appendEntryLine(std::string& out, const PreferenceEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Group:
      out += '[';
      out += entry.text;
      out += ']';
      break;
    case EntryKind::Comment:
      out += "; ";
      out += entry.text;
      break;
    case EntryKind::Key:
      out += entry.text;
      out += " = ";
      out += entry.value;
      break;
  }
  out += kLineEnd;
}

std::string writePreferences(Encoding encoding, const std::vector<PreferenceEntry>& entries) {
  std::string out(preambleOf(encoding));
  for (const PreferenceEntry& entry : entries) {
    appendEntryLine(out, entry);
  }
  return out;
}

}  // namespace prefs
