#include "prefs/preference_format_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>


namespace prefs::scan {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

bool inNormalForm(std::string_view text, std::size_t from, const LineShape& shape) {
  const std::size_t end = shape.end;
  // Exactly one CR LF as the break and no further break after it: the
  // writer ends every line so, and the reader would fold any other run of
  // breaks into one.
  return text.size() - end >= 2 && text[end] == '\r' && text[end + 1] == '\n' &&
         (text.size() - end == 2 || !isLineBreak(text[end + 2])) &&
         bytesInNormalForm(text, from, shape);
}

bool bytesInNormalForm(std::string_view text, std::size_t from, const LineShape& shape) {
  const std::size_t end = shape.end;
  // Not empty: a line begins after the breaks, so empty means the text
  // ended.
  if (end == from) {
    return false;
  }
  switch (text[from]) {
    case '\t':
      // Indented, or blank: the reader drops the blanks, the writer adds none.
      return false;
    case ';':
      // A comment: ";" then exactly the one space the reader drops and the
      // writer puts back.
      return end - from >= 2 && text[from + 1] == ' ';
    case '[': {
      // A header: the first "]" is the last byte, as nothing after it is kept.
      const std::string_view name = text.substr(from + 1, end - from - 1);
      return !name.empty() && name.find(']') == name.size() - 1;
    }
    default: {
      // A key line: one space on each side of the first "=", and no other
      // blank next to either, as the reader drops the key's trailing and
      // the value's leading blanks and the writer puts back one of each.
      // The one line of normal form that begins with a blank is an empty
      // key's: " = value".
      const std::size_t equals = shape.firstEquals;
      if (equals == std::string_view::npos || equals == from || equals + 1 >= end) {
        return false;
      }
      const bool keyIsEmpty = equals - 1 == from;
      return text[equals - 1] == ' ' && (keyIsEmpty || !isBlank(text[equals - 2])) &&
             (keyIsEmpty || !isBlank(text[from])) && text[equals + 1] == ' ' &&
             (equals + 2 == end || !isBlank(text[equals + 2]));
    }
  }
}

namespace {

// Eight bytes at once in a 64-bit word (two registers on 32 bits, still
// fewer steps than a byte at a time). Byte i of the text is byte i of the
// word on a little-endian machine, which both builds target.
static_assert(std::endian::native == std::endian::little);

using Word = std::uint64_t;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kLowSeven = 0x7F7F7F7F7F7F7F7Full;

constexpr Word everyByte(char c) {
  return Word{static_cast<unsigned char>(c)} * 0x0101010101010101ull;
}

Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, kWordBytes);
  return word;
}

// The top bit of each byte of `word` that equals that byte of `pattern`,
// and no other bit: exact, so that any set bit, not only the lowest, is a
// match.
Word equalBytes(Word word, Word pattern) {
  const Word differ = word ^ pattern;
  return ~(((differ & kLowSeven) + kLowSeven) | differ) & ~kLowSeven;
}

Word breaksIn(Word word) {
  return equalBytes(word, everyByte('\n')) | equalBytes(word, everyByte('\r'));
}

std::size_t firstByteOf(Word mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

}  // namespace

const char* findLineBreak(const char* from, const char* end) {
  while (static_cast<std::size_t>(end - from) >= kWordBytes) {
    if (const Word breaks = breaksIn(load(from)); breaks != 0) {
      return from + firstByteOf(breaks);
    }
    from += kWordBytes;
  }
  while (from < end && !isLineBreak(*from)) {
    ++from;
  }
  return from;
}

LineShape shapeOfLine(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const char* cursor = base + from;
  const char* const end = base + text.size();
  LineShape shape;
  while (static_cast<std::size_t>(end - cursor) >= kWordBytes) {
    const Word word = load(cursor);
    const Word breaks = breaksIn(word);
    Word equals = equalBytes(word, everyByte('='));
    if (breaks != 0) {
      // Only the "=" before the break count.
      equals &= (breaks & (~breaks + 1)) - 1;
    }
    const auto offset = static_cast<std::size_t>(cursor - base);
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = offset + firstByteOf(equals);
    }
    if (breaks != 0) {
      shape.end = offset + firstByteOf(breaks);
      return shape;
    }
    cursor += kWordBytes;
  }
  for (; cursor < end && !isLineBreak(*cursor); ++cursor) {
    if (*cursor == '=' && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = static_cast<std::size_t>(cursor - base);
    }
  }
  shape.end = static_cast<std::size_t>(cursor - base);
  return shape;
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  while (from < end) {
    const LineShape shape = shapeOfLine(text, from);
    if (!inNormalForm(text, from, shape)) {
      return from;
    }
    from = shape.end + 2;
  }
  return from;
}

}  // namespace prefs::scan
