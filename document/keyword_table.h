// The dialog-layout keywords this program adds to the IDE's indentation
// list, with their indentation levels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace document {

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

}  // namespace document
