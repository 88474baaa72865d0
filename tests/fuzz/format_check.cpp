// Any bytes parse the same way as a plain, slow reading of the format's
// rules does; what is written reads back as the same entries, and writing
// those again gives the same bytes; the searches and the check for lines
// in normal form agree with the rules on the text read (checkScans).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/format.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/whole_file.h"

namespace {

// The model's own form of an entry, compared field by field with the real parser's in sameEntries.
// `value` is empty for groups and comments, and also for a key with no equals sign or nothing but
// blanks after it.
struct PlainEntry {
  document::EntryKind kind;
  std::string text;
  std::string value;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The rules one at a time, with no attention to speed.
std::vector<PlainEntry> plainReading(std::string_view content, document::Encoding& encoding) {
  std::string text;
  encoding = document::Encoding::None;
  // The mark is dropped and the rest taken as it stands, even if it is not valid UTF-8. A file of
  // the mark alone is Utf8 with no entries; only empty content leaves the encoding at None.
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = document::Encoding::Utf8;
    text = content.substr(3);
  } else if (!content.empty()) {
    encoding = document::Encoding::Utf8;
    for (const char c : content) {
      // Where char is signed, a byte of 0x80 or more is negative and would pass the test below as
      // ASCII without this cast.
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        text += c;
      } else {
        // Without a mark each high byte is a code point of its own, written as two UTF-8 bytes:
        // 0xE9 gives 0xC3 0xA9.
        text += static_cast<char>(0xC0 | (b >> 6));
        text += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
  }

  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      // A break after an empty line adds none, so "a\r\n\r\nb" gives two lines. A final break
      // leaves one empty line, skipped below.
      if (!lines.back().empty()) {
        lines.emplace_back();
      }
    } else {
      lines.back() += c;
    }
  }

  std::vector<PlainEntry> entries;
  for (const std::string& raw : lines) {
    std::size_t start = 0;
    while (start < raw.size() && isBlank(raw[start])) {
      ++start;
    }
    // Skipping blank lines here also ensures that line[0] exists below.
    if (start == raw.size()) {
      continue;
    }
    const std::string line = raw.substr(start);
    if (line[0] == ';') {
      std::string comment = line.substr(1);
      // One space goes, the one plainWriting puts back; further spaces belong to the comment, so
      // ";  a" reads as " a".
      if (!comment.empty() && comment[0] == ' ') {
        comment.erase(0, 1);
      }
      entries.push_back({document::EntryKind::Comment, comment, ""});
    } else if (line[0] == '[') {
      // In "[ab]x" the bracket is found at 3, so two characters are taken and the x is dropped.
      // With no closing bracket the name runs to the end of the line.
      const std::size_t close = line.find(']', 1);
      entries.push_back({document::EntryKind::Group,
                         line.substr(1, close == std::string::npos ? std::string::npos : close - 1),
                         ""});
    } else {
      // The first equals sign splits the line: "a b = c = d" gives key "a b" and value "c = d".
      // With none, the whole line is the key. Blanks at the end of a value are kept.
      const std::size_t equals = line.find('=');
      std::string key = line.substr(0, equals);
      while (!key.empty() && isBlank(key.back())) {
        key.pop_back();
      }
      std::string value;
      if (equals != std::string::npos) {
        value = line.substr(equals + 1);
        std::size_t skip = 0;
        while (skip < value.size() && isBlank(value[skip])) {
          ++skip;
        }
        value.erase(0, skip);
      }
      entries.push_back({document::EntryKind::Key, key, value});
    }
  }
  return entries;
}

std::string plainWriting(document::Encoding encoding, const std::vector<PlainEntry>& entries) {
  // The break after the mark makes an empty first line, which reading skips.
  std::string out = encoding == document::Encoding::Utf8 ? "\xEF\xBB\xBF\r\n" : "";
  for (const PlainEntry& entry : entries) {
    switch (entry.kind) {
      case document::EntryKind::Group:
        out += "[" + entry.text + "]\r\n";
        break;
      case document::EntryKind::Comment:
        out += "; " + entry.text + "\r\n";
        break;
      case document::EntryKind::Key:
        out += entry.text + " = " + entry.value + "\r\n";
        break;
    }
  }
  return out;
}

bool sameEntries(const std::vector<document::PreferenceEntry>& entries,
                 const std::vector<PlainEntry>& plain) {
  // Comparing sizes first keeps plain[i] in range in the loop.
  if (entries.size() != plain.size()) {
    return false;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != plain[i].kind || entries[i].text != plain[i].text ||
        entries[i].value != plain[i].value) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace fuzz_checks {

// The plain model is compared first, then the round trip, so a failure in reading is reported
// before any failure in writing that follows from it.
const char* checkFormat(std::string_view content) {
  testing_support::PreferenceDocument first;
  testing_support::parsePreferences(content, first);
  document::Encoding plainEncoding = document::Encoding::None;
  const std::vector<PlainEntry> plain = plainReading(content, plainEncoding);
  KWU_EXPECT(first.encoding == plainEncoding, "the encoding differs from the plain reading");
  KWU_EXPECT(sameEntries(first.entries, plain), "the entries differ from the plain reading");

  std::vector<char> converted;
  if (const char* failure = checkScans(document::decodeContent(content, converted).text)) {
    return failure;
  }
  // The raw bytes too: the searches are over any text, mark or not.
  if (const char* failure = checkScans(content)) {
    return failure;
  }

  const std::string written = testing_support::writePreferences(first.encoding, first.entries);
  KWU_EXPECT(written == plainWriting(plainEncoding, plain), "the bytes differ from plain writing");
  testing_support::PreferenceDocument second;
  testing_support::parsePreferences(written, second);
  KWU_EXPECT(second.encoding == first.encoding, "the encoding changed on the round trip");
  KWU_EXPECT(second.entries == first.entries, "the entries changed on the round trip");
  KWU_EXPECT(testing_support::writePreferences(second.encoding, second.entries) == written,
             "writing twice gave different bytes");
  return nullptr;
}

}  // namespace fuzz_checks
