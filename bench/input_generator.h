// Generated preference files for the benchmark: every input is built in
// memory at start-up from a fixed seed, so no large file is kept in the
// repository and every run sees the same bytes.
//
// All inputs are in the store's normal form (mark, CR LF, " = "), so that
// a pass over them rewrites the same bytes plus the keywords it adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bench {

enum class InputShape : std::uint8_t { Settings, ManyGroups };

// Where a many-groups file holds its "Indentation" group: what decides how
// much of the file an update must write back.
enum class GroupPlace : std::uint8_t { NearStart, NearEnd };

// How to make one named input.
struct InputRecipe {
  std::string_view name;  // as it appears in benchmark names, e.g. "groups-10MB"
  InputShape shape;
  // Settings: keywords in the "Indentation" group. ManyGroups: minimum size.
  std::int64_t size;
  GroupPlace place = GroupPlace::NearEnd;  // ManyGroups only
};

// Every input the benchmark programs know, in the order they run them.
std::span<const InputRecipe> inputRecipes();

// The bytes of the input `recipe` describes.
std::string generateInput(const InputRecipe& recipe);

// A settings file like a real one: a few dozen groups of the kinds an
// editor keeps (window, editor, colours, shortcuts, history, tools), about
// 50 KB besides the "Indentation" group, which holds `keywordCount`
// keywords with their levels. None of them is a built-in keyword, so a
// merge always appends the full table.
std::string settingsFile(std::int64_t keywordCount);

// At least `minimumBytes` of many groups of "Key = value" lines, with one
// "Indentation" group of 40 keywords after the first group or before the
// last one. Every line is shorter than 200 bytes, the longest line inih is
// built to accept.
std::string manyGroupsFile(std::size_t minimumBytes, GroupPlace place);

// The hostile files: the settings file (40 keywords) followed by
// `groupCount` groups of one key each, many sections of a few bytes ...
std::string manySmallGroupsFile(std::int64_t groupCount);

// ... or by one group whose one line is `lineBytes` long.
std::string longLineFile(std::size_t lineBytes);

}  // namespace bench
