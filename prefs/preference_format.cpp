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

// One line with its indentation already skipped and at least one character.
PreferenceEntry parseLine(std::string_view line) {
  PreferenceEntry entry;
  if (line.front() == ';') {
    entry.kind = EntryKind::Comment;
    line.remove_prefix(1);
    if (!line.empty() && line.front() == ' ') {
      line.remove_prefix(1);
    }
    entry.text = line;
    return entry;
  }
  if (line.front() == '[') {
    entry.kind = EntryKind::Group;
    line.remove_prefix(1);
    entry.text = line.substr(0, findByte(line, ']'));
    return entry;
  }
  entry.kind = EntryKind::Key;
  const std::size_t equals = findByte(line, '=');
  std::string_view key = line.substr(0, equals);
  while (!key.empty() && isBlank(key.back())) {
    key.remove_suffix(1);
  }
  entry.text = key;
  if (equals != std::string_view::npos) {
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && isBlank(value.front())) {
      value.remove_prefix(1);
    }
    entry.value = value;
  }
  return entry;
}

// Whether `line` (the whole line as read, indentation included) is exactly
// what writing `entry` gives, before the line end.
bool writesBackAsRead(std::string_view line, const PreferenceEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Comment:
      return line.size() == entry.text.size() + 2 && line[0] == ';' && line[1] == ' ';
    case EntryKind::Group:
      return line.size() == entry.text.size() + 2 && line[0] == '[';
    case EntryKind::Key:
      // Byte by byte: a library compare of three bytes costs a call per line.
      return entry.text.data() == line.data() &&
             line.size() == entry.text.size() + 3 + entry.value.size() &&
             line[entry.text.size()] == ' ' && line[entry.text.size() + 1] == '=' &&
             line[entry.text.size() + 2] == ' ';
  }
  return false;
}

// Whether the break at `lineEnd` is exactly one CR LF.
bool singleCrLf(const char* lineEnd, const char* end) {
  return end - lineEnd >= 2 && lineEnd[0] == '\r' && lineEnd[1] == '\n' &&
         (end - lineEnd == 2 || !isLineBreak(lineEnd[2]));
}

// The number of LF bytes in `text`. Tallied in blocks of up to 255 bytes
// so that the tally fits a byte, which lets the compiler compare many bytes
// at once; std::count widens every byte to a 64-bit counter instead.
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

}  // namespace

void parsePreferences(std::string_view content, PreferenceDocument& document) {
  document.entries.clear();
  document.convertedText.clear();
  document.encoding = Encoding::None;

  std::string_view text;
  if (content.size() >= 3 && content.substr(0, 3) == kByteOrderMark) {
    document.encoding = Encoding::Utf8;
    text = content.substr(3);
  } else if (!content.empty()) {
    document.encoding = Encoding::Utf8;
    latin1ToUtf8(content, document.convertedText);
    text = std::string_view(document.convertedText.data(), document.convertedText.size());
  }

  // One allocation for the whole list instead of a doubling that copies it
  // again and again. LF ends nearly every line; the cap keeps a file of
  // mostly empty lines from reserving far more than it will use.
  const std::size_t lineFeeds = countLineFeeds(text);
  document.entries.reserve(std::min(lineFeeds, text.size() / 16) + 1);

  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  while (cursor < end) {
    const char* lineEnd = findLineBreak(cursor, end);
    const char* const lineStart = cursor;
    while (cursor < lineEnd && isBlank(*cursor)) {
      ++cursor;
    }
    if (cursor < lineEnd) {
      PreferenceEntry entry =
          parseLine(std::string_view(cursor, static_cast<std::size_t>(lineEnd - cursor)));
      entry.normalForm =
          singleCrLf(lineEnd, end) &&
          writesBackAsRead(
              std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)), entry);
      document.entries.push_back(entry);
    }
    cursor = lineEnd;
    while (cursor < end && isLineBreak(*cursor)) {
      ++cursor;
    }
  }
}

void appendPreamble(std::string& out, Encoding encoding) {
  if (encoding == Encoding::Utf8) {
    out += kByteOrderMark;
    out += kLineEnd;
  }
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
  std::size_t total = encoding == Encoding::Utf8 ? 5 : 0;
  for (const PreferenceEntry& entry : entries) {
    total += entryLineSize(entry);
  }
  std::string out;
  out.reserve(total);
  appendPreamble(out, encoding);
  for (const PreferenceEntry& entry : entries) {
    appendEntryLine(out, entry);
  }
  return out;
}

}  // namespace prefs
