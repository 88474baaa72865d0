#include "tests/support/store_output.h"

namespace testing_support {

std::string renderPreferences(const prefs::PreferenceStore& store) {
  prefs::WrittenSections output;
  prefs::writeSections(store.encoding, store.text, store.sections, output);
  return prefs::joined(output);
}

}  // namespace testing_support
