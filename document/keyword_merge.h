// Reads the indentation keyword list of a preference document, checks it,
// appends the built-in keywords it lacks and puts the list back into the
// document. What the user is told about it is built elsewhere
// (update/outcome_texts), from these facts alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/preference_document.h"

namespace document {

struct KeywordEntry {
  std::u16string keyword;
  std::int32_t before = 0;
  std::int32_t after = 0;

  friend bool operator==(const KeywordEntry&, const KeywordEntry&) = default;
};

// What reading the list found. The list is sound when `storedCount` is at
// least 1 and no entry failed the checks; below 1 ("NbKeywords" missing,
// zero, negative or no number) there is no list; else `failingIndex` is
// the first entry that failed (empty keyword, or a level missing or below
// -990), and later ones were not read.
struct MergeOutcome {
  std::int32_t storedCount = 0;             // "NbKeywords" as read
  std::int64_t failingIndex = -1;           // the first bad index, or -1
  std::int64_t added = 0;                   // a merge of a sound list: final length - storedCount
  std::vector<KeywordEntry> addedKeywords;  // in the order appended
  std::vector<KeywordEntry> stored;         // readKeywordList of a sound list: every entry
};

bool hasList(const MergeOutcome& outcome);
bool listIsSound(const MergeOutcome& outcome);

// Selects the "Indentation" group and reads its list; puts nothing.
MergeOutcome readKeywordList(Document& document);

// Reads the list and, when it is sound, puts the merged list back. A list
// that fails the checks puts nothing.
MergeOutcome mergeKeywords(Document& document);

}  // namespace document
