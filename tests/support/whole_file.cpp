#include "tests/support/whole_file.h"

#include <algorithm>

namespace testing_support {

void parsePreferences(std::string_view content, PreferenceDocument& document) {
  document.entries.clear();
  const document::DecodedText decoded = document::decodeContent(content, document.convertedText);
  document.encoding = decoded.encoding;
  const std::string_view text = decoded.text;

  // One allocation for the whole list instead of a doubling that copies it
  // again and again. LF ends nearly every line; the cap keeps a file of
  // mostly empty lines from reserving far more than it will use.
  const std::size_t lineFeeds = document::countLineFeeds(text);
  document.entries.reserve(std::min(lineFeeds, text.size() / 16) + 1);

  for (std::size_t from = 0; from < text.size();) {
    const document::TextLine line = document::lineAt(text, from);
    if (!line.isBlank()) {
      document.entries.push_back(document::parseLine(text, line));
    }
    from = line.next;
  }
}

std::string writePreferences(document::Encoding encoding,
                             const std::vector<document::PreferenceEntry>& entries) {
  std::string out(document::preambleOf(encoding));
  for (const document::PreferenceEntry& entry : entries) {
    document::appendEntryLine(out, entry);
  }
  return out;
}

}  // namespace testing_support
