/*
 * Runs the store's own section writer and joins its pieces in their order, so a test compares
 * exactly the bytes that writer yields.
 */
#include "tests/support/store_output.h"

#include <string_view>

namespace testing_support {

std::string joined(const prefs::WrittenSections& out) {
  std::string bytes;
  for (const std::string_view piece : out.pieces) {
    bytes += piece;
  }
  return bytes;
}

std::string renderPreferences(const prefs::PreferenceStore& store) {
  prefs::WrittenSections output;
  prefs::writeSections(store.encoding, store.text, store.sections, output);
  return joined(output);
}

}  // namespace testing_support
