// The keywords this program adds and the merge of them into a document's
// "Indentation" group: the built-in table, integers as text, and the
// reading, checking and writing back of the stored list.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace document {

// ---- Integers as text: "-" for negatives, no sign otherwise, no leading zeros.

inline std::u16string decimal(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::u16string(digits, result.ptr);
}

// ---- The dialog-layout keywords this program adds to the IDE's indentation
// list, with their indentation levels.

struct KeywordRow {
  std::u16string_view keyword;
  std::int32_t before;
  std::int32_t after;
};

// The keywords, followed by the end marker "_NoMoreKeys_". Its size is
// what the definition holds: adding a keyword is adding its row.
extern const KeywordRow BuiltinKeywordTable[];

// The rows before the end marker: those whose levels add up to more
// than -1900.
std::span<const KeywordRow> builtinKeywords();

// ---- Reads the indentation keyword list of a preference document, checks it,
// appends the built-in keywords it lacks and puts the list back into the
// document. What the user is told about it is built elsewhere
// (update/outcome_texts), from these facts alone.

struct KeywordEntry {
  std::u16string keyword;
  std::int32_t before = 0;
  std::int32_t after = 0;

  friend bool operator==(const KeywordEntry&, const KeywordEntry&) = default;
};

// Where the list lives, and the least values its checks let through.
inline constexpr std::u16string_view kListGroup = u"Indentation";
inline constexpr std::u16string_view kCountKey = u"NbKeywords";
inline constexpr std::int32_t kLeastCount = 1;
inline constexpr std::int32_t kLowestLevel = -990;

// What was wrong with the key a list failed at.
enum class KeyProblem : std::uint8_t {
  None,
  NoGroup,   // no group is named kListGroup (the key is the count)
  Missing,   // the group has no such key
  Empty,     // a keyword that is blank
  NoNumber,  // a count that holds no number (it reads as 0)
  TooLow,    // a count below kLeastCount, a level below kLowestLevel: `value`
};

// The key a list failed at, for a message that names it: which, why, and
// the line it stands on in the file as read (1 for the first; 0 for a
// key that is missing).
struct ListFault {
  KeyProblem problem = KeyProblem::None;
  std::u16string key;
  std::int32_t value = 0;
  std::size_t line = 0;
};

// What reading the list found. The list is sound when `storedCount` is at
// least 1 and no entry failed the checks; below 1 ("NbKeywords" missing,
// zero, negative or no number) there is no list; else `failingIndex` is
// the first entry that failed (empty keyword, or a level missing or below
// -990), and later ones were not read. `fault` says which key and why.
struct MergeOutcome {
  std::int32_t storedCount = 0;             // "NbKeywords" as read
  std::int64_t failingIndex = -1;           // the first bad index, or -1
  ListFault fault;                          // none for a sound list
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
