// Reads the indentation keyword list of an open preference file, checks
// it, appends the built-in keywords it lacks and writes the list back into
// the store. The file itself changes only when the store is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prefs/preference_store.h"

namespace app {

struct KeywordEntry {
  std::u16string keyword;
  std::int32_t before = 0;
  std::int32_t after = 0;

  friend bool operator==(const KeywordEntry&, const KeywordEntry&) = default;
};

enum class MergeResult : std::uint8_t { Success, NoKeywords, SuspiciousData };

// What the user is told, and what was added.
struct MergeOutcome {
  MergeResult result = MergeResult::Success;
  std::u16string title;
  std::u16string text;
  std::int64_t added = 0;
  std::vector<KeywordEntry> addedKeywords;  // in the order appended
};

MergeOutcome mergeKeywords(prefs::PreferenceStore& store);

}  // namespace app
