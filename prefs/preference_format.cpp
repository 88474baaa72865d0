#include "prefs/preference_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "prefs/work_counter.h"

namespace prefs {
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

std::size_t findLineBreak(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const std::size_t size = text.size();
  while (size - from >= kWordBytes) {
    Word word;
    std::memcpy(&word, base + from, kWordBytes);
    countLineBreakBytes(kWordBytes);
    if (const Word breaks = zeroBytes(word ^ everyByte('\n')) | zeroBytes(word ^ everyByte('\r'));
        breaks != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(breaks)) / 8;
    }
    from += kWordBytes;
  }
  for (; from < size; ++from) {
    countLineBreakBytes(1);
    if (isLineBreak(base[from])) {
      break;
    }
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

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  while (from < end) {
    const TextLine line = lineAt(text, from);
    if (!lineInNormalForm(text, line)) {
      return from;
    }
    from = line.next;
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
    rest.remove_prefix(1);
    entry.text = rest.substr(0, rest.find(']'));
    return entry;
  }
  entry.kind = EntryKind::Key;
  const std::size_t equals = rest.find('=');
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

bool lineInNormalForm(std::string_view text, const TextLine& line) {
  // Exactly one CR LF as the break and no further break after it: the
  // writer ends every line so, and the reader would fold any other run of
  // breaks into one.
  return line.next - line.end == 2 && text[line.end] == '\r' && text[line.end + 1] == '\n' &&
         lineBytesInNormalForm(text, line);
}

bool lineBytesInNormalForm(std::string_view text, const TextLine& line) {
  if (line.isBlank()) {
    return false;
  }
  const std::size_t from = line.begin;
  const std::size_t end = line.end;
  switch (text[from]) {
    case '\t':
      // Indented: the reader drops the blanks, the writer adds none.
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
      const std::size_t equals = firstEquals(text, from, end);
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

}  // namespace prefs
