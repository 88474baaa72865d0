#include "document/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace document {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPreamble = "\xEF\xBB\xBF\r\n";

// Reads without the mark are taken as Latin-1: each byte is the character
// with that code, so bytes from 0x80 up become two UTF-8 bytes.
void latin1ToUtf8(std::string_view bytes, std::vector<char>& out) {
  std::size_t high = 0;
  for (const char c : bytes) {
    high += static_cast<unsigned char>(c) >> 7;
  }
  // Each high byte takes two: on 32 bits the sum can pass what a vector
  // holds, where resize would throw std::length_error, which callers ready
  // for a failed allocation do not expect.
  if (bytes.size() > out.max_size() || high > out.max_size() - bytes.size()) {
    throw std::bad_alloc();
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

}  // namespace

namespace {

// Eight bytes at once in a 64-bit word (two registers on 32 bits, still
// fewer steps than a byte at a time). Byte i of the text is byte i of the
// word on a little-endian machine, which both builds target.
static_assert(std::endian::native == std::endian::little);

using Word = std::uint64_t;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kOnes = 0x0101010101010101ull;
constexpr Word kHighBits = 0x8080808080808080ull;

constexpr Word everyByte(char c) {
  return Word{static_cast<unsigned char>(c)} * kOnes;
}

// A top bit at the first byte of `word` that is zero, and maybe at some
// after it, never before it: all a search for the first one needs.
Word zeroBytes(Word word) {
  return (word - kOnes) & ~word & kHighBits;
}

}  // namespace

namespace {

// The first `c` of [from, end), or `end`.
std::size_t findByte(const char* base, std::size_t from, std::size_t end, char c) {
  const void* found = std::memchr(base + from, c, end - from);
  return found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - base);
}

}  // namespace

std::size_t findLineBreak(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const std::size_t size = text.size();
  // Most lines end within a few words, where a word at a time is quicker
  // than a call to the library's search; a line that goes on past them is
  // searched a block at a time with the library's search for LF, then for
  // CR before it, which is several times as fast on a long line and never
  // looks more than a block past the break.
  constexpr std::size_t kShortLine = 64;
  constexpr std::size_t kBlock = 4096;
  const std::size_t shortEnd = from + std::min(kShortLine, size - from);
  while (shortEnd - from >= kWordBytes) {
    Word word;
    std::memcpy(&word, base + from, kWordBytes);
    countLineBytes(kWordBytes);
    if (const Word breaks =
            zeroBytes(word ^ everyByte(kLineFeed)) | zeroBytes(word ^ everyByte(kCarriageReturn));
        breaks != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(breaks)) / 8;
    }
    from += kWordBytes;
  }
  while (from < size) {
    const std::size_t blockEnd = from + std::min(kBlock, size - from);
    const std::size_t lineFeed = findByte(base, from, blockEnd, kLineFeed);
    const std::size_t lineBreak = findByte(base, from, lineFeed, kCarriageReturn);
    countLineBytes((lineFeed - from) + (lineBreak - from));
    if (lineBreak < blockEnd) {
      return lineBreak;
    }
    from = blockEnd;
  }
  return from;
}

std::size_t firstNonBlank(std::string_view text, std::size_t from, std::size_t end) {
  while (from < end && isBlank(text[from])) {
    ++from;
  }
  return from;
}

std::size_t firstEquals(std::string_view text, std::size_t from, std::size_t end) {
  const std::size_t at = text.substr(from, end - from).find('=');
  return at == std::string_view::npos ? at : from + at;
}

std::string_view headerName(std::string_view text, std::size_t bracket, std::size_t end) {
  const std::string_view afterBracket = text.substr(bracket + 1, end - bracket - 1);
  return afterBracket.substr(0, afterBracket.find(']'));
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
      tally = static_cast<std::uint8_t>(tally + (text[i] == kLineFeed));
    }
    total += tally;
  }
  return total;
}

std::size_t lineNumberAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    // A CR followed by LF ends its line at the LF.
    if (text[i] == kLineFeed ||
        (text[i] == kCarriageReturn && (i + 1 == text.size() || text[i + 1] != kLineFeed))) {
      ++line;
    }
  }
  return line;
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
  TextLine line;
  line.begin = from;
  line.end = findLineBreak(text, from);
  line.textBegin = firstNonBlank(text, from, line.end);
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
    entry.text = headerName(text, line.textBegin, line.end);
    return entry;
  }
  entry.kind = EntryKind::Key;
  const std::size_t equalsAt = firstEquals(text, line.textBegin, line.end);
  const std::size_t equals =
      equalsAt == std::string_view::npos ? equalsAt : equalsAt - line.textBegin;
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

namespace {

// The rule of normal form, as what reading one more byte of a run of
// lines does to what has been read of the current line. A run is in
// normal form while no byte leads to `Refused`; a line's bytes are when a
// CR after them leads to `Cr`, and the whole line is when its bytes, CR LF
// and nothing more lead back to `LineStart`.
enum class Read : std::uint8_t {
  LineStart,    // after a line's CR LF, or where the run begins
  EmptyKey,     // " ": only " = " may follow (the one line of normal form that begins with a blank)
  Key,          // a key, its last byte not a blank
  KeySpace,     // a key and one space
  KeyBlanks,    // a key and blanks that "=" may not follow
  Equals,       // the key's " ="
  EqualsSpace,  // " = ": a value may not begin with a blank
  Value,        // the value, or a comment's text after "; "
  Semicolon,    // ";", which only "; " may begin
  HeaderOpen,   // "["
  HeaderName,   // "[" and a name without "]"
  HeaderClosed,  // the first "]": the line's last byte
  Cr,            // the CR of CR LF
  Refused,       // not in normal form, whatever follows
};
constexpr std::size_t kReadStates = static_cast<std::size_t>(Read::Refused) + 1;

constexpr Read afterByte(Read state, char c) {
  const bool lineBreak = isLineBreak(c);
  const bool blank = isBlank(c);
  switch (state) {
    case Read::LineStart:
      // A break here means the line before had more than CR LF; a tab is
      // indentation, which the reader drops and the writer never adds.
      if (lineBreak || c == '\t' || c == '=') {
        return Read::Refused;
      }
      return c == ' '   ? Read::EmptyKey
             : c == ';' ? Read::Semicolon
             : c == '[' ? Read::HeaderOpen
                        : Read::Key;
    case Read::EmptyKey:
      return c == '=' ? Read::Equals : Read::Refused;
    case Read::Key:
      // The key ends at the line's first "=", which must have one space
      // before it and no blank before that.
      return lineBreak || c == '=' ? Read::Refused
             : c == ' '            ? Read::KeySpace
             : c == '\t'           ? Read::KeyBlanks
                                   : Read::Key;
    case Read::KeySpace:
      return lineBreak  ? Read::Refused
             : c == '=' ? Read::Equals
             : blank    ? Read::KeyBlanks
                        : Read::Key;
    case Read::KeyBlanks:
      return lineBreak || c == '=' ? Read::Refused : blank ? Read::KeyBlanks : Read::Key;
    case Read::Equals:
      return c == ' ' ? Read::EqualsSpace : Read::Refused;
    case Read::EqualsSpace:
      return c == kCarriageReturn ? Read::Cr : lineBreak || blank ? Read::Refused : Read::Value;
    case Read::Value:
      return c == kCarriageReturn ? Read::Cr : c == kLineFeed ? Read::Refused : Read::Value;
    case Read::Semicolon:
      return c == ' ' ? Read::Value : Read::Refused;
    case Read::HeaderOpen:
    case Read::HeaderName:
      return lineBreak ? Read::Refused : c == ']' ? Read::HeaderClosed : Read::HeaderName;
    case Read::HeaderClosed:
      return c == kCarriageReturn ? Read::Cr : Read::Refused;
    case Read::Cr:
      return c == kLineFeed ? Read::LineStart : Read::Refused;
    case Read::Refused:
      return Read::Refused;
  }
  return Read::Refused;
}

// The rule as a table, one row of 256 next rows per state: a row is its
// state times 256, so that reading a byte is one look-up.
using Row = std::uint16_t;
constexpr Row rowOf(Read state) {
  return static_cast<Row>(static_cast<std::size_t>(state) * 256);
}
constexpr Row kLineStart = rowOf(Read::LineStart);
constexpr Row kRefused = rowOf(Read::Refused);

constexpr std::size_t kRows = kReadStates * 256;
constexpr std::array<Row, kRows> kNextRow = [] {
  std::array<Row, kRows> table{};
  for (std::size_t state = 0; state < kReadStates; ++state) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      table[state * 256 + byte] =
          rowOf(afterByte(static_cast<Read>(state), static_cast<char>(byte)));
    }
  }
  return table;
}();

Row nextRow(Row row, char c) {
  return kNextRow[std::size_t{row} + static_cast<unsigned char>(c)];
}

// The row after reading [from, end) from `row`.
Row readBytes(const char* base, std::size_t from, std::size_t end, Row row) {
  countLineBytes(end - from);
  for (; from < end; ++from) {
    row = nextRow(row, base[from]);
  }
  return row;
}

// In a value every byte but CR and LF keeps the row where it is, so the
// bytes up to the next break can be passed over with the line-break
// search instead of read one by one: a stretch with few lines in it (a
// value of some megabytes) is read at that search's pace.
constexpr Row kValue = rowOf(Read::Value);
constexpr bool valueEndsOnlyAtBreaks() {
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const bool lineBreak = isLineBreak(static_cast<char>(byte));
    if (!lineBreak && kNextRow[std::size_t{kValue} + byte] != kValue) {
      return false;
    }
  }
  return true;
}
static_assert(valueEndsOnlyAtBreaks());

// What `readBytes` gives, for a stretch with few lines in it.
Row readLongLines(const char* base, std::size_t from, std::size_t end, Row row) {
  while (from < end) {
    if (row == kValue) {
      from = findLineBreak(std::string_view(base, end), from);
      if (from == end) {
        break;
      }
    }
    countLineBytes(1);
    row = nextRow(row, base[from++]);
  }
  return row;
}

// Reads [from, end) from `row` up to the first byte refused: where it
// stopped (`end` when none was) and the row before that byte.
struct Stop {
  std::size_t at = 0;
  Row row = kLineStart;
};
Stop readUntilRefused(const char* base, std::size_t from, std::size_t end, Row row) {
  std::size_t at = from;
  for (; at < end; ++at) {
    const Row next = nextRow(row, base[at]);
    if (next == kRefused) {
      break;
    }
    row = next;
  }
  countLineBytes(at - from);
  return {at, row};
}

// Streams read in step: each stream's next row waits on the look-up of
// its last, so reading several at once keeps that many look-ups under way
// where one stream would wait on each in turn.
constexpr std::size_t kStreams = 8;
// The first stretch of a run is read alone and stops at the first byte
// refused, so a run that ends soon (every line of a file ended by LF, say)
// costs what it reads; the stretches after it double up to the largest,
// and each is read whole in streams, so what is read past a refused byte
// is never more than what was read before it.
constexpr std::size_t kFirstStretch = 1024;
constexpr std::size_t kLargestStretch = 256 * 1024;

void readInStreams(const char* base, const std::size_t (&starts)[kStreams + 1],
                   Row (&rows)[kStreams]) {
  std::size_t inStep = starts[1] - starts[0];
  for (std::size_t k = 1; k < kStreams; ++k) {
    inStep = std::min(inStep, starts[k + 1] - starts[k]);
  }
  countLineBytes(inStep * kStreams);
  // Written out for each stream (the fold below), so that every stream's
  // row and place stay in registers.
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    Row row[] = {rows[k]...};
    const char* at[] = {(base + starts[k])...};
    for (std::size_t i = 0; i < inStep; ++i) {
      ((row[k] = nextRow(row[k], at[k][i])), ...);
    }
    ((rows[k] = row[k]), ...);
  }
  (std::make_index_sequence<kStreams>{});
  for (std::size_t k = 0; k < kStreams; ++k) {
    rows[k] = readBytes(base, starts[k] + inStep, starts[k + 1], rows[k]);
  }
}

// The start of the line, in a run of lines that begins at `from`, that
// holds the byte before `at`, or `at` itself when a line begins there.
std::size_t lineStartAtOrBefore(std::string_view text, std::size_t from, std::size_t at) {
  while (at > from && text[at - 1] != kLineFeed) {
    --at;
  }
  return at;
}

// The line refused where reading stopped at `stop.at`: a break where a
// line should begin is the fault of the line before (its break was more
// than CR LF); any other byte is the fault of the line that holds it.
std::size_t refusedLine(std::string_view text, std::size_t from, Stop stop) {
  if (stop.at > from && stop.row == kLineStart && isLineBreak(text[stop.at])) {
    return lineStartAtOrBefore(text, from, stop.at - 1);
  }
  return lineStartAtOrBefore(text, from, stop.at);
}

}  // namespace

bool lineInNormalForm(std::string_view text, const TextLine& line) {
  // Reading the line and its breaks must come back to a line's start:
  // exactly one CR LF, as the writer ends every line, and no further break
  // (`next` is past them all), which the reader would fold into it.
  return readBytes(text.data(), line.begin, line.next, kLineStart) == kLineStart;
}

bool lineBytesInNormalForm(std::string_view text, const TextLine& line) {
  return nextRow(readBytes(text.data(), line.begin, line.end, kLineStart), kCarriageReturn) ==
         rowOf(Read::Cr);
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  const char* const base = text.data();
  const std::size_t first = std::min(end - from, kFirstStretch);
  Stop stop = readUntilRefused(base, from, from + first, kLineStart);
  if (stop.at < from + first) {
    return refusedLine(text, from, stop);
  }
  Row row = stop.row;
  std::size_t at = stop.at;
  std::size_t stretch = kFirstStretch;
  while (at < end) {
    stretch = std::min(2 * stretch, kLargestStretch);
    const std::size_t stretchEnd = at + std::min(stretch, end - at);
    // The stretch cut into streams where lines begin, each just after an
    // LF: a stream whose lines are all in normal form ends there at a
    // line's start, which is where the next one begins.
    std::size_t starts[kStreams + 1] = {at};
    std::size_t streams = 1;
    for (; streams < kStreams; ++streams) {
      const std::size_t nominal =
          std::max(at + streams * ((stretchEnd - at) / kStreams), starts[streams - 1]);
      const void* lineFeed = std::memchr(base + nominal, kLineFeed, stretchEnd - nominal);
      if (lineFeed == nullptr) {
        break;
      }
      starts[streams] = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - base) + 1;
      if (starts[streams] == stretchEnd) {
        break;
      }
    }
    Row rows[kStreams] = {row};
    if (streams == kStreams) {
      starts[kStreams] = stretchEnd;
      readInStreams(base, starts, rows);
    } else {
      starts[streams] = stretchEnd;
      // Fewer lines than streams: long ones.
      for (std::size_t k = 0; k < streams; ++k) {
        rows[k] = readLongLines(base, starts[k], starts[k + 1], k == 0 ? row : kLineStart);
      }
    }
    for (std::size_t k = 0; k < streams; ++k) {
      if (rows[k] == kRefused) {
        stop = readUntilRefused(base, starts[k], starts[k + 1], k == 0 ? row : kLineStart);
        return refusedLine(text, from, stop);
      }
    }
    row = rows[streams - 1];
    at = stretchEnd;
  }
  return row == kLineStart ? end : lineStartAtOrBefore(text, from, end);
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

bool namesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  // From the end: indexed keys ("Keyword_17", "Keyword_18") differ there.
  for (std::size_t i = a.size(); i > 0; --i) {
    if (foldAscii(a[i - 1]) != foldAscii(b[i - 1])) {
      return false;
    }
  }
  return true;
}

namespace {

// The C locale's isspace, which scanf's "%d" skips.
bool isCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value past the white space scanf skips and its sign, if any;
// whether that sign is "-".
std::string_view digitsOf(std::string_view value, bool& negative) {
  while (!value.empty() && isCSpace(value.front())) {
    value.remove_prefix(1);
  }
  negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  return value;
}

}  // namespace

std::string_view trimmedValue(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && isBlank(value.back())) {
    value.remove_suffix(1);
  }
  return value;
}

bool holdsNumber(std::string_view value) {
  bool negative = false;
  value = digitsOf(value, negative);
  return !value.empty() && value.front() >= '0' && value.front() <= '9';
}

std::int32_t numberInValue(std::string_view value) {
  bool negative = false;
  value = digitsOf(value, negative);
  std::int64_t magnitude = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      break;
    }
    // Past the 32-bit range the value saturates; stop growing it there.
    if (magnitude <= std::int64_t{INT32_MAX} + 1) {
      magnitude = magnitude * 10 + (c - '0');
    }
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) {
    return INT32_MAX;
  }
  if (signedValue < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace document
