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

#include "document/keywords.h"
#include "platform/text.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"
#include "update/update.h"

namespace {

std::u16string indexed(std::u16string_view prefix, std::int64_t index) {
  const std::string digits = std::to_string(index);
  return std::u16string(prefix) + std::u16string(digits.begin(), digits.end());
}

struct StoredList {
  std::int64_t failingIndex = -1;  // the first entry that failed the checks
  std::int32_t count = 0;
  std::vector<document::KeywordEntry> entries;
};

// The keyword list as a reader of the file sees it, and the verdict on it.
StoredList readStoredList(update::Update& store) {
  StoredList list;
  list.count = document::getInt(store.document, u"NbKeywords", 0);
  if (list.count < 1) {
    return list;
  }
  for (std::int64_t i = 0; i < list.count; ++i) {
    document::KeywordEntry entry{document::getText(store.document, indexed(u"Keyword_", i), u""),
                                 document::getInt(store.document, indexed(u"Before_", i), -999),
                                 document::getInt(store.document, indexed(u"After_", i), -999)};
    if (entry.keyword.empty() || entry.before < -990 || entry.after < -990) {
      list.failingIndex = i;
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

  update::Update store;
  KWU_EXPECT(update::openFile(store, fuzz_support::scratchPathText()),
             "a regular file did not open");
  document::selectGroup(store.document, u"Indentation");
  const StoredList stored = readStoredList(store);

  const document::MergeOutcome outcome = document::mergeKeywords(store.document);
  KWU_EXPECT(outcome.storedCount == stored.count && outcome.failingIndex == stored.failingIndex,
             "the merge judged the list differently");
  const update::Outcome status = update::commitFile(store);
  const std::string after = fuzz_support::readScratch();
  if (!document::listIsSound(outcome)) {
    KWU_EXPECT(update::mergeMessage(outcome).title == u"ERROR",
               "an error outcome without the ERROR title");
    KWU_EXPECT(status == update::Outcome::Updated, "an error outcome was not left as it was");
    KWU_EXPECT(after == file, "an error outcome changed the file");
    return nullptr;
  }
  KWU_EXPECT(status == update::Outcome::Updated, "a successful merge was not written");

  update::Update fresh;
  KWU_EXPECT(update::openFile(fresh, fuzz_support::scratchPathText()),
             "the written file did not open");
  KWU_EXPECT(document::selectGroup(fresh.document, u"Indentation"),
             "the written file lost its group");
  const std::int32_t count = document::getInt(fresh.document, u"NbKeywords", -1);
  KWU_EXPECT(count >= stored.count, "the list shrank");
  KWU_EXPECT(outcome.added == count - stored.count, "the added count is not the growth");
  KWU_EXPECT(outcome.addedKeywords.size() == static_cast<std::size_t>(outcome.added),
             "the added keywords do not match the added count");

  std::vector<document::KeywordEntry> written;
  for (std::int64_t i = 0; i < count; ++i) {
    written.push_back({document::getText(fresh.document, indexed(u"Keyword_", i), u""),
                       document::getInt(fresh.document, indexed(u"Before_", i), -999),
                       document::getInt(fresh.document, indexed(u"After_", i), -999)});
  }
  update::abandonUpdate(fresh);

  for (std::size_t i = 0; i < stored.entries.size(); ++i) {
    KWU_EXPECT(written[i] == stored.entries[i], "a stored entry changed");
  }
  // The appended entries: table rows the stored list lacked, in table
  // order, each once.
  std::size_t next = stored.entries.size();
  for (const document::KeywordRow& row : document::builtinKeywords()) {
    bool inStored = false;
    for (const document::KeywordEntry& entry : stored.entries) {
      inStored = inStored || sameKeyword(entry.keyword, row.keyword);
    }
    if (inStored) {
      continue;
    }
    KWU_EXPECT(next < written.size(), "a missing table keyword was not appended");
    const document::KeywordEntry want{std::u16string(row.keyword), row.before, row.after};
    KWU_EXPECT(written[next] == want, "an appended entry is not the next lacking table row");
    KWU_EXPECT(outcome.addedKeywords[next - stored.entries.size()] == want,
               "the outcome lists another keyword than the file got");
    ++next;
  }
  KWU_EXPECT(next == written.size(), "more entries were appended than the table lacked");
  return nullptr;
}

}  // namespace fuzz_checks
