#include "document/keywords.h"

#include <optional>
#include <span>

#include "document/format.h"
#include "platform/text.h"

namespace document {

// Opening words indent what follows (0, 1); closing words outdent
// themselves (-1, 0). "vBox__" and "hBox__" really begin in lower case.
const KeywordRow BuiltinKeywordTable[] = {
    {u"Dialogs__", 0, 1},
    {u"Window__", 0, 1},
    {u"vBox__", 0, 1},
    {u"hBox__", 0, 1},
    {u"GridBox__", 0, 1},
    {u"MultiBox__", 0, 1},
    {u"SingleBox__", 0, 1},
    {u"Container__", 0, 1},
    {u"Frame__", 0, 1},
    {u"Panel__", 0, 1},
    {u"Tab__", 0, 1},
    {u"ScrollArea__", 0, 1},
    {u"Splitter__", 0, 1},
    {u"EndDialogs__", -1, 0},
    {u"EndWindow__", -1, 0},
    {u"EndVBox__", -1, 0},
    {u"EndHBox__", -1, 0},
    {u"EndGridBox__", -1, 0},
    {u"EndMultiBox__", -1, 0},
    {u"EndSingleBox__", -1, 0},
    {u"EndContainer__", -1, 0},
    {u"EndFrame__", -1, 0},
    {u"EndPanel__", -1, 0},
    {u"EndTab__", -1, 0},
    {u"EndScrollArea__", -1, 0},
    {u"EndSplitter__", -1, 0},
    {u"EndNode__", -1, 0},
    {u"CloseNode__", -1, 0},
    {u"_NoMoreKeys_", -999, -999},
};

std::span<const KeywordRow> builtinKeywords() {
  std::size_t count = 0;
  while (count < std::size(BuiltinKeywordTable) &&
         BuiltinKeywordTable[count].before + BuiltinKeywordTable[count].after > -1900) {
    ++count;
  }
  return std::span<const KeywordRow>(BuiltinKeywordTable, count);
}

namespace {

constexpr std::u16string_view kKeywordKey = u"Keyword_";
constexpr std::u16string_view kBeforeKey = u"Before_";
constexpr std::u16string_view kAfterKey = u"After_";

// Levels below this can only be the read default: the key was missing.
constexpr std::int32_t kMissingLevel = -999;

std::u16string indexedKey(std::u16string_view prefix, std::int64_t index) {
  return std::u16string(prefix) + decimal(index);
}

// The fault of `key`, which failed the checks: missing, or where it
// stands and `problem`. Asked only once the list has failed.
ListFault faultOf(const Document& document, std::u16string key, KeyProblem problem,
                  std::int32_t value = 0) {
  const std::optional<std::size_t> line = lineOfKey(document, key);
  return line ? ListFault{problem, std::move(key), value, *line}
              : ListFault{KeyProblem::Missing, std::move(key), 0, 0};
}

// Why a count below kLeastCount gives no list.
ListFault countFault(Document& document, bool hasGroup, std::int32_t count) {
  if (!hasGroup) {
    return {KeyProblem::NoGroup, std::u16string(kCountKey), 0, 0};
  }
  // The digits and white space that decide it are ASCII, which the trim
  // and the conversion keep as they are.
  const bool number = holdsNumber(platform::utf16ToUtf8(getText(document, kCountKey, u"")));
  return faultOf(document, std::u16string(kCountKey),
                 number ? KeyProblem::TooLow : KeyProblem::NoNumber, count);
}

// The list as read, its entries kept in `list.stored`.
MergeOutcome readList(Document& document) {
  MergeOutcome list;
  const bool hasGroup = selectGroup(document, kListGroup);
  list.storedCount = getInt(document, kCountKey, 0);
  if (list.storedCount < kLeastCount) {
    list.fault = countFault(document, hasGroup, list.storedCount);
    return list;
  }
  // Not reserved from storedCount: the count comes from the file and may be
  // huge while only a few keywords are really there.
  for (std::int64_t i = 0; i < list.storedCount; ++i) {
    KeywordEntry entry;
    entry.keyword = getText(document, indexedKey(kKeywordKey, i), u"");
    entry.before = getInt(document, indexedKey(kBeforeKey, i), kMissingLevel);
    entry.after = getInt(document, indexedKey(kAfterKey, i), kMissingLevel);
    // The first key that fails, in the order the entry is read.
    if (entry.keyword.empty()) {
      list.fault = faultOf(document, indexedKey(kKeywordKey, i), KeyProblem::Empty);
    } else if (entry.before < kLowestLevel) {
      list.fault = faultOf(document, indexedKey(kBeforeKey, i), KeyProblem::TooLow, entry.before);
    } else if (entry.after < kLowestLevel) {
      list.fault = faultOf(document, indexedKey(kAfterKey, i), KeyProblem::TooLow, entry.after);
    }
    list.stored.push_back(std::move(entry));
    if (list.fault.problem != KeyProblem::None) {
      list.failingIndex = i;
      return list;
    }
  }
  return list;
}

}  // namespace

bool hasList(const MergeOutcome& outcome) {
  return outcome.storedCount >= 1;
}

bool listIsSound(const MergeOutcome& outcome) {
  return hasList(outcome) && outcome.failingIndex < 0;
}

MergeOutcome readKeywordList(Document& document) {
  MergeOutcome list = readList(document);
  if (!listIsSound(list)) {
    list.stored.clear();
  }
  return list;
}

MergeOutcome mergeKeywords(Document& document) {
  MergeOutcome outcome = readList(document);
  if (!listIsSound(outcome)) {
    outcome.stored.clear();
    return outcome;
  }

  // The list moves out of the outcome: it is the one copy of the keywords
  // held.
  std::vector<KeywordEntry> list = std::move(outcome.stored);
  outcome.stored.clear();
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

  putInt(document, kCountKey, static_cast<std::int32_t>(list.size()));
  for (std::size_t n = 0; n < list.size(); ++n) {
    const auto index = static_cast<std::int64_t>(n);
    putText(document, indexedKey(kKeywordKey, index), list[n].keyword);
    putInt(document, indexedKey(kBeforeKey, index), list[n].before);
    putInt(document, indexedKey(kAfterKey, index), list[n].after);
  }
  outcome.added = static_cast<std::int64_t>(list.size()) - outcome.storedCount;
  return outcome;
}

}  // namespace document
