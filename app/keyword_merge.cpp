#include "app/keyword_merge.h"

#include "app/decimal.h"
#include "app/keyword_table.h"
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

MergeOutcome noKeywordsFound() {
  return {MergeResult::NoKeywords,
          u"ERROR",
          u"No Keywords found.10Maybe wrong Preference-File Version.",
          0,
          {}};
}

MergeOutcome suspiciousData(std::int64_t index) {
  return {MergeResult::SuspiciousData,
          u"ERROR",
          u"Suspicious Data found while trying to read Keyword:" + decimal(index) +
              u"1010Maybe wrong Preference-File Version.",
          0,
          {}};
}

MergeOutcome updated(std::int64_t added, std::vector<KeywordEntry> addedKeywords) {
  return {MergeResult::Success, u"PureBasic Preference-File Updated",
          decimal(added) +
              u" Indentation-Keys have been added to your Preference-File.\r\n\r\n"
              u"You have to close the IDE BEFORE you start this program to make these changes "
              u"permanent.",
          added, std::move(addedKeywords)};
}

}  // namespace

MergeOutcome mergeKeywords(prefs::PreferenceStore& store) {
  prefs::selectGroup(store, kGroup);
  const std::int32_t storedCount = prefs::getInt(store, kCountKey, 0);
  if (storedCount < 1) {
    return noKeywordsFound();
  }

  // Not reserved from storedCount: the count comes from the file and may be
  // huge while only a few keywords are really there.
  std::vector<KeywordEntry> list;
  std::vector<std::u16string> upperKeywords;
  for (std::int64_t i = 0; i < storedCount; ++i) {
    KeywordEntry entry;
    entry.keyword = prefs::getText(store, indexedKey(kKeywordKey, i), u"");
    entry.before = prefs::getInt(store, indexedKey(kBeforeKey, i), kMissingLevel);
    entry.after = prefs::getInt(store, indexedKey(kAfterKey, i), kMissingLevel);
    if (entry.keyword.empty() || entry.before < kLowestLevel || entry.after < kLowestLevel) {
      return suspiciousData(i);
    }
    upperKeywords.push_back(platform::upperCase(entry.keyword));
    list.push_back(std::move(entry));
  }

  std::vector<KeywordEntry> addedKeywords;
  for (const KeywordRow& row : builtinKeywords()) {
    const std::u16string upperRow = platform::upperCase(row.keyword);
    bool present = false;
    for (const std::u16string& upper : upperKeywords) {
      if (upper == upperRow) {
        present = true;
        break;
      }
    }
    if (!present) {
      KeywordEntry entry{std::u16string(row.keyword), row.before, row.after};
      upperKeywords.push_back(upperRow);
      addedKeywords.push_back(entry);
      list.push_back(std::move(entry));
    }
  }

  prefs::putInt(store, kCountKey, static_cast<std::int32_t>(list.size()));
  for (std::size_t n = 0; n < list.size(); ++n) {
    const auto index = static_cast<std::int64_t>(n);
    prefs::putText(store, indexedKey(kKeywordKey, index), list[n].keyword);
    prefs::putInt(store, indexedKey(kBeforeKey, index), list[n].before);
    prefs::putInt(store, indexedKey(kAfterKey, index), list[n].after);
  }
  return updated(static_cast<std::int64_t>(list.size()) - storedCount, std::move(addedKeywords));
}

}  // namespace app
