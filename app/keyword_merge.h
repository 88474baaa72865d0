// Reads the indentation keyword list of an open preference file, checks
// it, appends the built-in keywords it lacks and writes the list back into
// the store. The file itself changes only when the store is closed. What
// the user is told about it is built elsewhere (outcome_texts), from the
// outcome alone.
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

enum class MergeResult : std::uint8_t {
  Success,         // the list was read, checked, merged and put back
  NoKeywords,      // "NbKeywords" is missing or below 1; nothing was put
  SuspiciousData,  // the entry at `failingIndex` failed the checks; nothing was put
  OutOfMemory,     // memory ran out before the list was read, merged and put back: no verdict on
                   // the list; the store is closed, without writing
};

// The list as the file holds it, read in index order and checked.
struct StoredKeywords {
  MergeResult result = MergeResult::Success;  // never Success with a failed check
  std::int32_t storedCount = 0;               // "NbKeywords" as read
  std::int64_t failingIndex = 0;              // SuspiciousData: the first bad index
  std::vector<KeywordEntry> entries;          // every entry on Success
};

struct MergeOutcome {
  MergeResult result = MergeResult::Success;
  std::int32_t storedCount = 0;             // "NbKeywords" as read
  std::int64_t failingIndex = 0;            // SuspiciousData: the first bad index
  std::int64_t added = 0;                   // Success: final length - storedCount
  std::vector<KeywordEntry> addedKeywords;  // in the order appended
};

// Selects the "Indentation" group and reads its list; puts nothing.
StoredKeywords readKeywordList(prefs::PreferenceStore& store);

// Reads the list and, when it is sound, puts the merged list back. Half a
// merge is never left in the store: when memory runs out on the way the
// store is closed without writing (OutOfMemory).

MergeOutcome mergeKeywords(prefs::PreferenceStore& store);

}  // namespace app
