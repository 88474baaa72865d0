#include "prefs/preference_format.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "prefs/preference_format_scan.h"

namespace prefs {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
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

std::size_t findLineBreakFrom(std::string_view text, std::size_t from) {
  return static_cast<std::size_t>(
      scan::findLineBreak(text.data() + from, text.data() + text.size()) - text.data());
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  return scan::endOfNormalFormLines(text, from, end);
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
  const char* const lineEnd = scan::findLineBreak(base + from, end);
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

namespace {

scan::LineShape shapeOf(std::string_view text, const TextLine& line) {
  const std::size_t equals = text.substr(line.begin, line.end - line.begin).find('=');
  return {line.end, equals == std::string_view::npos ? equals : line.begin + equals};
}

}  // namespace

bool lineInNormalForm(std::string_view text, const TextLine& line) {
  return scan::inNormalForm(text, line.begin, shapeOf(text, line));
}

bool lineBytesInNormalForm(std::string_view text, const TextLine& line) {
  return scan::bytesInNormalForm(text, line.begin, shapeOf(text, line));
}

LineToWrite lineToWriteAt(std::string_view text, std::size_t from) {
  // One pass over the line finds its end and its first "=", which is all
  // the rule for its bytes needs.
  const scan::LineShape shape = scan::shapeOfLine(text, from);
  LineToWrite found;
  TextLine& line = found.line;
  line.begin = from;
  line.textBegin = from;
  while (line.textBegin < shape.end && isBlank(text[line.textBegin])) {
    ++line.textBegin;
  }
  line.end = shape.end;
  line.next = shape.end;
  while (line.next < text.size() && isLineBreak(text[line.next])) {
    ++line.next;
  }
  found.bytesInNormalForm = scan::bytesInNormalForm(text, from, shape);
  return found;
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
