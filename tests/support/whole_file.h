// The whole-file reader and writer: every line of a text parsed into one
// list of entries, and entries written line by line. The store never reads
// or writes a file whole this way (it splits it into sections and writes
// pieces); the tests, the plain model of the store (store_model.h), the
// format's fuzz check and the benchmark's comparison with other readers
// use it, over the format's own line rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/format.h"

namespace testing_support {

// A whole text's entries. Ranges of such bytes can be scanned on their
// own: a line never spans the start of another line.
struct PreferenceDocument {
  PreferenceDocument() = default;
  // A copy's entries would still view the original's converted text.
  PreferenceDocument(const PreferenceDocument&) = delete;
  PreferenceDocument& operator=(const PreferenceDocument&) = delete;
  PreferenceDocument(PreferenceDocument&&) = default;
  PreferenceDocument& operator=(PreferenceDocument&&) = default;

  document::Encoding encoding = document::Encoding::None;
  std::vector<char> convertedText;
  std::vector<document::PreferenceEntry> entries;
};

// Parses `content` whole. When the file carries the mark, the entries
// point into `content` itself, which must then outlive the document;
// otherwise into the document's own `convertedText`. Parsing cannot fail.
void parsePreferences(std::string_view content, PreferenceDocument& document);

// The exact bytes of a file that holds `entries`.
std::string writePreferences(document::Encoding encoding,
                             const std::vector<document::PreferenceEntry>& entries);

}  // namespace testing_support
