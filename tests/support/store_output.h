// The bytes the store would write, whole, for the tests to compare.
#pragma once

#include <string>

#include "prefs/preference_section.h"
#include "prefs/preference_store.h"

namespace testing_support {

// The bytes a close would write now, whole.
std::string renderPreferences(const prefs::PreferenceStore& store);

}  // namespace testing_support
