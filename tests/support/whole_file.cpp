#include "tests/support/whole_file.h"

#include <algorithm>

namespace testing_support {

void parsePreferences(std::string_view content, PreferenceDocument& document) {
  document.entries.clear();
  const prefs::DecodedText decoded = prefs::decodeContent(content, document.convertedText);
  document.encoding = decoded.encoding;
  const std::string_view text = decoded.text;

  // One allocation for the whole list instead of a doubling that copies it
  // again and again. LF ends nearly every line; the cap keeps a file of
  // mostly empty lines from reserving far more than it will use.
  const std::size_t lineFeeds = prefs::countLineFeeds(text);
  document.entries.reserve(std::min(lineFeeds, text.size() / 16) + 1);

  for (std::size_t from = 0; from < text.size();) {
    const prefs::TextLine line = prefs::lineAt(text, from);
    if (!line.isBlank()) {
      document.entries.push_back(prefs::parseLine(text, line));
    }
    from = line.next;
  }
}

std::string writePreferences(prefs::Encoding encoding,
                             const std::vector<prefs::PreferenceEntry>& entries) {
  std::string out(prefs::preambleOf(encoding));
  for (const prefs::PreferenceEntry& entry : entries) {
    prefs::appendEntryLine(out, entry);
  }
  return out;
}

}  // namespace testing_support
