#include "app/keyword_merge.h"

#include <span>

#include "app/decimal.h"
#include "app/keyword_table.h"
#include "platform/out_of_memory.h"
#include "platform/text.h"

namespace app {
namespace {

constexpr std::u16string_view kGroup = u"Indentation";
constexpr std::u16string_view kCountKey = u"NbKeywords";
constexpr std::u16string_view kKeywordKey = u"Keyword_";
constexpr std::u16string_view kBeforeKey = u"Before_";
constexpr std::u16string_view kAfterKey = u"After_";

// Levels below this can only be the read default: the key was missing.
constexpr std::int32_t kMissingLevel = -999;
constexpr std::int32_t kLowestLevel = -990;

std::u16string indexedKey(std::u16string_view prefix, std::int64_t index) {
  return std::u16string(prefix) + decimal(index);
}

// The list as read. When the store runs out of memory on the way, its gets
// give defaults, so the verdict is not to be trusted (the callers ask the
// store).
StoredKeywords readList(prefs::PreferenceStore& store) {
  StoredKeywords list;
  prefs::selectGroup(store, kGroup);
  list.storedCount = prefs::getInt(store, kCountKey, 0);
  if (list.storedCount < 1) {
    list.result = MergeResult::NoKeywords;
    return list;
  }
  // Not reserved from storedCount: the count comes from the file and may be
  // huge while only a few keywords are really there.
  for (std::int64_t i = 0; i < list.storedCount; ++i) {
    KeywordEntry entry;
    entry.keyword = prefs::getText(store, indexedKey(kKeywordKey, i), u"");
    entry.before = prefs::getInt(store, indexedKey(kBeforeKey, i), kMissingLevel);
    entry.after = prefs::getInt(store, indexedKey(kAfterKey, i), kMissingLevel);
    const bool suspicious =
        entry.keyword.empty() || entry.before < kLowestLevel || entry.after < kLowestLevel;
    list.entries.push_back(std::move(entry));
    if (suspicious) {
      list.result = MergeResult::SuspiciousData;
      list.failingIndex = i;
      return list;
    }
  }
  return list;
}

MergeOutcome mergeList(prefs::PreferenceStore& store) {
  StoredKeywords stored = readList(store);
  MergeOutcome outcome{stored.result, stored.storedCount, stored.failingIndex, 0, {}};
  if (stored.result != MergeResult::Success) {
    return outcome;
  }

  std::vector<KeywordEntry>& list = stored.entries;
  // Each stored keyword is upper-cased once, compared with the table's
  // rows and dropped: the list is the one copy of the keywords held.
  const std::span<const KeywordRow> rows = builtinKeywords();
  std::vector<std::u16string> upperRows;
  upperRows.reserve(rows.size());
  for (const KeywordRow& row : rows) {
    upperRows.push_back(platform::upperCase(row.keyword));
  }
  std::vector<bool> present(rows.size(), false);
  for (const KeywordEntry& entry : list) {
    const std::u16string upper = platform::upperCase(entry.keyword);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!present[r] && upperRows[r] == upper) {
        present[r] = true;
      }
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (present[r]) {
      continue;
    }
    // A row appended stands for every later row it matches.
    for (std::size_t later = r + 1; later < rows.size(); ++later) {
      if (upperRows[later] == upperRows[r]) {
        present[later] = true;
      }
    }
    KeywordEntry entry{std::u16string(rows[r].keyword), rows[r].before, rows[r].after};
    outcome.addedKeywords.push_back(entry);
    list.push_back(std::move(entry));
  }

  prefs::putInt(store, kCountKey, static_cast<std::int32_t>(list.size()));
  for (std::size_t n = 0; n < list.size() && !prefs::ranOutOfMemory(store); ++n) {
    const auto index = static_cast<std::int64_t>(n);
    prefs::putText(store, indexedKey(kKeywordKey, index), list[n].keyword);
    prefs::putInt(store, indexedKey(kBeforeKey, index), list[n].before);
    prefs::putInt(store, indexedKey(kAfterKey, index), list[n].after);
  }
  outcome.added = static_cast<std::int64_t>(list.size()) - stored.storedCount;
  return outcome;
}

}  // namespace

StoredKeywords readKeywordList(prefs::PreferenceStore& store) {
  StoredKeywords list;
  if (platform::outOfMemoryIn([&] { list = readList(store); }) || prefs::ranOutOfMemory(store)) {
    prefs::closeWithoutWriting(store);
    list = StoredKeywords{};
    list.result = MergeResult::OutOfMemory;
  }
  return list;
}

MergeOutcome mergeKeywords(prefs::PreferenceStore& store) {
  MergeOutcome outcome;
  if (platform::outOfMemoryIn([&] { outcome = mergeList(store); }) ||
      prefs::ranOutOfMemory(store)) {
    prefs::closeWithoutWriting(store);
    outcome = MergeOutcome{};
    outcome.result = MergeResult::OutOfMemory;
  }
  return outcome;
}

}  // namespace app
