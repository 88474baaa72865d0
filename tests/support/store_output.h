// The bytes the store would write, whole, for the tests to compare: the
// store itself writes them from pieces and never joins them.
#pragma once

#include <string>

#include "prefs/preference_section.h"
#include "prefs/preference_store.h"

namespace testing_support {

// The pieces joined.
std::string joined(const prefs::WrittenSections& out);

// The bytes a close would write now, whole.
std::string renderPreferences(const prefs::PreferenceStore& store);

}  // namespace testing_support
