// Any file through open, mergeKeywords and close.
//
// The outcome must be what the stored list calls for (read here a second
// time, independently). An error leaves the file byte for byte as it was.
// A success writes a file in which a fresh store finds the stored entries
// unchanged at their positions, then the table keywords the list lacked,
// each once and in table order, then nothing more: "NbKeywords" is the
// length of that list, and every table keyword is in it (in some case).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyword_merge.h"
#include "app/keyword_table.h"
#include "app/outcome_texts.h"
#include "platform/text.h"
#include "prefs/preference_store.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::u16string indexed(std::u16string_view prefix, std::int64_t index) {
  const std::string digits = std::to_string(index);
  return std::u16string(prefix) + std::u16string(digits.begin(), digits.end());
}

struct StoredList {
  app::MergeResult result = app::MergeResult::Success;
  std::int32_t count = 0;
  std::vector<app::KeywordEntry> entries;
};

// The keyword list as a reader of the file sees it, and the verdict on it.
StoredList readStoredList(prefs::PreferenceStore& store) {
  StoredList list;
  list.count = prefs::getInt(store, u"NbKeywords", 0);
  if (list.count < 1) {
    list.result = app::MergeResult::NoKeywords;
    return list;
  }
  for (std::int64_t i = 0; i < list.count; ++i) {
    app::KeywordEntry entry{prefs::getText(store, indexed(u"Keyword_", i), u""),
                            prefs::getInt(store, indexed(u"Before_", i), -999),
                            prefs::getInt(store, indexed(u"After_", i), -999)};
    if (entry.keyword.empty() || entry.before < -990 || entry.after < -990) {
      list.result = app::MergeResult::SuspiciousData;
      return list;
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

bool sameKeyword(std::u16string_view a, std::u16string_view b) {
  return platform::upperCase(a) == platform::upperCase(b);
}

}  // namespace

namespace fuzz_checks {

const char* checkMerge(std::string_view file) {
  fuzz_support::writeScratch(file);

  prefs::PreferenceStore store;
  KWU_EXPECT(
      prefs::openFile(store, fuzz_support::scratchPathText()).result == prefs::OpenResult::Opened,
      "a regular file did not open");
  prefs::selectGroup(store, u"Indentation");
  const StoredList stored = readStoredList(store);

  const app::MergeOutcome outcome = app::mergeKeywords(store);
  KWU_EXPECT(outcome.result == stored.result, "the merge judged the list differently");
  const prefs::CloseStatus status = prefs::close(store);
  const std::string after = fuzz_support::readScratch();
  if (outcome.result != app::MergeResult::Success) {
    KWU_EXPECT(app::mergeMessage(outcome).title == u"ERROR",
               "an error outcome without the ERROR title");
    KWU_EXPECT(status == prefs::CloseStatus::Written, "an error outcome was not left as it was");
    KWU_EXPECT(after == file, "an error outcome changed the file");
    return nullptr;
  }
  KWU_EXPECT(status == prefs::CloseStatus::Written, "a successful merge was not written");

  prefs::PreferenceStore fresh;
  KWU_EXPECT(
      prefs::openFile(fresh, fuzz_support::scratchPathText()).result == prefs::OpenResult::Opened,
      "the written file did not open");
  KWU_EXPECT(prefs::selectGroup(fresh, u"Indentation"), "the written file lost its group");
  const std::int32_t count = prefs::getInt(fresh, u"NbKeywords", -1);
  KWU_EXPECT(count >= stored.count, "the list shrank");
  KWU_EXPECT(outcome.added == count - stored.count, "the added count is not the growth");
  KWU_EXPECT(outcome.addedKeywords.size() == static_cast<std::size_t>(outcome.added),
             "the added keywords do not match the added count");

  std::vector<app::KeywordEntry> written;
  for (std::int64_t i = 0; i < count; ++i) {
    written.push_back({prefs::getText(fresh, indexed(u"Keyword_", i), u""),
                       prefs::getInt(fresh, indexed(u"Before_", i), -999),
                       prefs::getInt(fresh, indexed(u"After_", i), -999)});
  }
  prefs::closeWithoutWriting(fresh);

  for (std::size_t i = 0; i < stored.entries.size(); ++i) {
    KWU_EXPECT(written[i] == stored.entries[i], "a stored entry changed");
  }
  // The appended entries: table rows the stored list lacked, in table
  // order, each once.
  std::size_t next = stored.entries.size();
  for (const app::KeywordRow& row : app::builtinKeywords()) {
    bool inStored = false;
    for (const app::KeywordEntry& entry : stored.entries) {
      inStored = inStored || sameKeyword(entry.keyword, row.keyword);
    }
    if (inStored) {
      continue;
    }
    KWU_EXPECT(next < written.size(), "a missing table keyword was not appended");
    const app::KeywordEntry want{std::u16string(row.keyword), row.before, row.after};
    KWU_EXPECT(written[next] == want, "an appended entry is not the next lacking table row");
    KWU_EXPECT(outcome.addedKeywords[next - stored.entries.size()] == want,
               "the outcome lists another keyword than the file got");
    ++next;
  }
  KWU_EXPECT(next == written.size(), "more entries were appended than the table lacked");
  return nullptr;
}

}  // namespace fuzz_checks
