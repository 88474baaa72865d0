/*
 * Builds INI texts in memory for the benchmarks, appending lines to one growing string. A recipe's
 * shape leads generateInput to settingsFile or manyGroupsFile; the two remaining builders start
 * from settingsFile(40) and add groups behind it. settingsFile and manyGroupsFile each start their
 * own Random and pass it by reference to the helpers, so the bytes hang on the exact order of
 * draws: one draw added, dropped or moved changes the random content after it.
 */
#include "bench/input_generator.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace bench {
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";
constexpr std::size_t kSettingsContextBytes = 50'000;

// A fixed-seed generator: the same inputs on every machine and every run.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

// An xorshift step: each line folds a shifted copy of the state back into it. The state must not
// be zero, since zero would map to itself for good. The result is bits 11 to 42 of the new state;
// the cast drops the higher ones.
std::uint32_t nextRandom(Random& random) {
  random.state ^= random.state << 13;
  random.state ^= random.state >> 7;
  random.state ^= random.state << 17;
  return static_cast<std::uint32_t>(random.state >> 11);
}

// Gives 0 to bound - 1; bound must not be zero, as the remainder would be undefined.
std::uint32_t randomBelow(Random& random, std::uint32_t bound) {
  return nextRandom(random) % bound;
}

// Only lower-case ASCII words fit here, because manyGroupsFile raises the first letter by
// arithmetic. The longest have 7 letters, which keeps a path from randomPath at 63 bytes or fewer.
constexpr std::array<std::string_view, 24> kWords = {
    "alpha",  "bravo",   "window",  "editor",  "layout",  "colour", "margin", "toolbar",
    "panel",  "history", "project", "compile", "debug",   "folder", "search", "replace",
    "status", "tab",     "font",    "theme",   "session", "marker", "scroll", "split"};

// Opening words of the stored keyword list; each also appears as "End" + word.
constexpr std::array<std::string_view, 20> kBlockWords = {
    "If",    "Loop",  "While",  "Case",   "Select",  "Function",  "Module",
    "Block", "Enum",  "With",   "Try",    "Macro",   "Interface", "Import",
    "Scope", "Table", "Record", "Region", "Section", "Structure"};

void appendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

void appendGroup(std::string& out, std::string_view name) {
  out += '[';
  out += name;
  out += "]\r\n";
}

void appendKey(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  out += value;
  out += "\r\n";
}

// A plain 0 lands here and not in the text overload, since an integer conversion ranks before
// building a string_view from a null pointer.
void appendKey(std::string& out, std::string_view key, std::int64_t value) {
  appendKey(out, key, std::to_string(value));
}

std::string indexed(std::string_view prefix, std::int64_t index) {
  return std::string(prefix) + std::to_string(index);
}

std::string randomPhrase(Random& random, std::uint32_t wordCount) {
  std::string phrase;
  for (std::uint32_t i = 0; i < wordCount; ++i) {
    if (i != 0) {
      phrase += ' ';
    }
    phrase += kWords[randomBelow(random, kWords.size())];
  }
  return phrase;
}

std::string randomPath(Random& random) {
  std::string path = "C:\\Users\\user\\Documents";
  const std::uint32_t depth = 1 + randomBelow(random, 4);
  for (std::uint32_t i = 0; i < depth; ++i) {
    path += '\\';
    path += kWords[randomBelow(random, kWords.size())];
  }
  path += '_';
  path += std::to_string(randomBelow(random, 1000));
  path += ".txt";
  return path;
}

// A value of one of the shapes settings files hold: numbers, colours,
// flags, words, paths.
std::string randomValue(Random& random) {
  switch (randomBelow(random, 6)) {
    case 0:
      return std::to_string(randomBelow(random, 2000));
    case 1:
      return std::to_string(randomBelow(random, 1u << 24));
    case 2:
      return randomBelow(random, 2) != 0 ? "1" : "0";
    case 3:
      return randomPhrase(random, 1 + randomBelow(random, 5));
    case 4:
      return randomPath(random);
    default: {
      std::string negative = "-";
      negative += std::to_string(randomBelow(random, 100));
      return negative;
    }
  }
}

// The stored keyword at `index`: words in opening/closing pairs, made
// unique past the first pairs by a number.
std::string storedKeyword(std::int64_t index) {
  // Indexes 0 and 1 give If and EndIf; index 40 is pair 20, past the 20 words, so 20 % 20 picks If
  // again and 20 / 20 adds 1: If1, then EndIf1 for 41.
  const std::int64_t pair = index / 2;
  std::string word(kBlockWords[static_cast<std::size_t>(pair) % kBlockWords.size()]);
  if (pair >= static_cast<std::int64_t>(kBlockWords.size())) {
    word += std::to_string(pair / static_cast<std::int64_t>(kBlockWords.size()));
  }
  if (index % 2 == 0) {
    return word;
  }
  std::string closing = "End";
  closing += word;
  return closing;
}

void appendIndentationGroup(std::string& out, std::int64_t keywordCount) {
  appendGroup(out, "Indentation");
  appendKey(out, "NbKeywords", keywordCount);
  for (std::int64_t i = 0; i < keywordCount; ++i) {
    // Even indexes must be the opening words here as in storedKeyword, or the levels would sit on
    // the wrong half of a pair: If gets 0 and 1, EndIf gets -1 and 0.
    const bool opening = i % 2 == 0;
    appendKey(out, indexed("Keyword_", i), storedKeyword(i));
    appendKey(out, indexed("Before_", i), opening ? 0 : -1);
    appendKey(out, indexed("After_", i), opening ? 1 : 0);
  }
}

void appendSettingsHead(std::string& out, Random& random) {
  appendLine(out, "; Settings of the editor");
  appendGroup(out, "Global");
  appendKey(out, "Version", 612);
  appendKey(out, "Language", "English");
  appendKey(out, "WindowX", 120);
  appendKey(out, "WindowY", 80);
  appendKey(out, "WindowWidth", 1400);
  appendKey(out, "WindowHeight", 900);
  appendKey(out, "IsMaximized", 0);
  appendKey(out, "LastPath", randomPath(random));
  appendKey(out, "SourcePath", randomPath(random));
  appendGroup(out, "Editor");
  appendKey(out, "FontName", "Consolas");
  appendKey(out, "FontSize", 10);
  appendKey(out, "TabLength", 2);
  appendKey(out, "RealTab", 0);
  appendKey(out, "ShowWhiteSpace", 0);
  appendKey(out, "EnableFolding", 1);
  appendKey(out, "EnableMarkers", 1);
  appendKey(out, "AutoComplete", 1);
  appendKey(out, "AutoCompleteCharMatch", 3);
  appendGroup(out, "Colors");
  for (int i = 0; i < 60; ++i) {
    appendKey(out, indexed("Color_", i), std::to_string(randomBelow(random, 1u << 24)));
    appendKey(out, indexed("ColorUsed_", i), randomBelow(random, 2));
  }
  appendGroup(out, "Shortcuts");
  for (int i = 0; i < 200; ++i) {
    appendKey(out, indexed("Shortcut_", i), randomBelow(random, 70000));
  }
}

void appendSettingsTail(std::string& out, Random& random, std::size_t targetBytes) {
  appendGroup(out, "Folding");
  appendKey(out, "NbFoldStart", 4);
  appendKey(out, "FoldStart_0", "Region");
  appendKey(out, "NbFoldEnd", 4);
  appendKey(out, "FoldEnd_0", "EndRegion");
  appendGroup(out, "Tools");
  appendLine(out, "; External tools, one block per tool");
  for (int i = 0; i < 12; ++i) {
    appendKey(out, indexed("Tool_Command_", i), randomPath(random));
    appendKey(out, indexed("Tool_Arguments_", i), randomPhrase(random, 3));
    appendKey(out, indexed("Tool_Trigger_", i), randomBelow(random, 10));
  }
  appendGroup(out, "RecentFiles");
  // The size is checked before each pair of lines, so the text passes targetBytes by one round at
  // most. Round 0 opens History_0 at once and leaves RecentFiles without keys.
  for (int i = 0; out.size() < targetBytes; ++i) {
    if (i % 100 == 0) {
      appendGroup(out, indexed("History_", i / 100));
    }
    appendKey(out, indexed("File_", i), randomPath(random));
    appendKey(out, indexed("Line_", i), randomBelow(random, 5000));
  }
}

}  // namespace

std::string settingsFile(std::int64_t keywordCount) {
  Random random;
  std::string out(kMark);
  out += "\r\n";
  appendSettingsHead(out, random);
  const std::size_t headEnd = out.size();
  // Nothing is drawn here, so the tail starts from the same random state and comes out byte for
  // byte the same for every keywordCount.
  appendIndentationGroup(out, keywordCount);
  // The context around the keyword group stays the same size whatever the
  // number of keywords, so only the group grows between inputs.
  const std::size_t groupBytes = out.size() - headEnd;
  appendSettingsTail(out, random, kSettingsContextBytes + groupBytes);
  return out;
}

std::string manyGroupsFile(std::size_t minimumBytes, GroupPlace place) {
  Random random;
  std::string out(kMark);
  out += "\r\n";
  out.reserve(minimumBytes + 4096);
  // Near the end: before the last groups, within one group's largest size
  // (47 lines of under 200 bytes) of the file's end.
  constexpr std::size_t kLongestGroup = 47 * 200;
  bool keywordsWritten = false;
  for (std::int64_t group = 0; out.size() < minimumBytes; ++group) {
    // With minimumBytes 10,000,000, NearEnd falls due at the first pass that finds 9,990,600 bytes
    // or more. A group adds fewer than 9,400 bytes, so no pass can jump from below that point past
    // the loop's end, and a Section group still follows the keywords in the same pass.
    const bool due =
        place == GroupPlace::NearStart ? group == 1 : out.size() + kLongestGroup >= minimumBytes;
    if (!keywordsWritten && due) {
      appendIndentationGroup(out, 40);
      keywordsWritten = true;
    }
    appendGroup(out, indexed("Section_", group));
    if (randomBelow(random, 4) == 0) {
      appendLine(out, "; " + randomPhrase(random, 4));
    }
    const std::uint32_t keyCount = 8 + randomBelow(random, 40);
    for (std::uint32_t key = 0; key < keyCount; ++key) {
      std::string name(kWords[randomBelow(random, kWords.size())]);
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      appendKey(out, indexed(name + "_", key), randomValue(random));
    }
  }
  // Reached when the loop ended too early: it never ran, because minimumBytes is at most the 5
  // bytes of mark and line end, or NearStart was asked for and Section_0 alone was enough.
  if (!keywordsWritten) {
    appendIndentationGroup(out, 40);
  }
  return out;
}

std::string manySmallGroupsFile(std::int64_t groupCount) {
  std::string out = settingsFile(40);
  // A group takes 18 bytes plus twice the digits of its number, so 32 per group is enough up to 7
  // digits.
  out.reserve(out.size() + static_cast<std::size_t>(groupCount) * 32);
  for (std::int64_t group = 0; group < groupCount; ++group) {
    appendGroup(out, indexed("Small_", group));
    appendKey(out, "Key", group);
  }
  return out;
}

std::string longLineFile(std::size_t lineBytes) {
  std::string out = settingsFile(40);
  appendGroup(out, "Long");
  std::string line = "Line = ";
  // A bare resize to lineBytes would cut the key when that is under 7, the length of the prefix;
  // 20 gives the prefix and 13 x. The CR LF comes on top.
  line.resize(std::max(lineBytes, line.size()), 'x');
  appendLine(out, line);
  return out;
}

namespace {

constexpr InputRecipe kRecipes[] = {
    {"settings-50KB", InputShape::Settings, 40},
    {"groups-10MB", InputShape::ManyGroups, 10'000'000, GroupPlace::NearEnd},
    {"groups-100MB", InputShape::ManyGroups, 100'000'000, GroupPlace::NearEnd},
    {"keywords-1000", InputShape::Settings, 1'000},
    {"keywords-10000", InputShape::Settings, 10'000},
    {"keywords-100000", InputShape::Settings, 100'000},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run.
std::span<const InputRecipe> inputRecipes() {
  return kRecipes;
}

std::string generateInput(const InputRecipe& recipe) {
  return recipe.shape == InputShape::Settings
             ? settingsFile(recipe.size)
             : manyGroupsFile(static_cast<std::size_t>(recipe.size), recipe.place);
}

}  // namespace bench
