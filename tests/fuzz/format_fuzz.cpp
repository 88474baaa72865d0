// Any bytes parse; what is written reads back as the same entries, and
// writing those again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "prefs/preference_format.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz_support::require;

// Runs one fuzz input through parse, write, parse and write, with no second model to compare
// against. Each broken rule aborts through require, so reaching the return means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  prefs::PreferenceDocument first;
  prefs::parsePreferences(content, first);
  for (const prefs::PreferenceEntry& entry : first.entries) {
    // A break inside an entry would split it in two when the written bytes are read again.
    require(entry.text.find_first_of("\r\n") == std::string_view::npos &&
                entry.value.find_first_of("\r\n") == std::string_view::npos,
            "a read entry holds a line break");
  }
  require(first.encoding == prefs::Encoding::Utf8 || size == 0,
          "only a 0-byte file has no encoding");

  const std::string written = prefs::writePreferences(first.encoding, first.entries);
  prefs::PreferenceDocument second;
  prefs::parsePreferences(written, second);
  require(second.encoding == first.encoding, "the encoding changed on the round trip");
  // Entries are compared rather than the input's bytes, since writing may change spacing and line
  // ends: "a=b" comes back as "a = b".
  require(second.entries == first.entries, "the entries changed on the round trip");
  require(prefs::writePreferences(second.encoding, second.entries) == written,
          "writing twice gave different bytes");
  return 0;
}
