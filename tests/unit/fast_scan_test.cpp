// The fast scans against the slow reading they stand in for: the header
// scan at open against taking every line apart, and the line searches and
// the writer's check for lines in normal form, in every way the build
// makes them, against plain loops, the one rule of normal form and what
// writing each line gives (fuzz_checks::checkScans, which the format's
// fuzz target runs too). They must agree on every line, or a write would
// copy a line it should have rewritten (or the other way round).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "prefs/preference_format.h"
#include "prefs/preference_section.h"
#include "tests/fuzz/checks.h"
#include "tests/support/host_paths.h"
#include "tests/support/temp_files.h"

namespace {

using prefs::EntryKind;
using prefs::PreferenceEntry;
using prefs::TextLine;
using testing_support::shown;

struct SlowSection {
  std::optional<std::string_view> name;
  prefs::ByteRange bytes;
  friend bool operator==(const SlowSection&, const SlowSection&) = default;
};

// The split into sections the slow way: every line parsed, a section
// begun at each group entry.
std::vector<SlowSection> slowSplit(std::string_view text) {
  std::vector<SlowSection> sections;
  std::size_t from = 0;
  while (from < text.size() && (text[from] == '\r' || text[from] == '\n')) {
    ++from;
  }
  sections.push_back({std::nullopt, {from, from}});
  while (from < text.size()) {
    const TextLine line = prefs::lineAt(text, from);
    if (!line.isBlank()) {
      const PreferenceEntry entry = prefs::parseLine(text, line);
      if (entry.kind == EntryKind::Group) {
        sections.back().bytes.end = line.begin;
        sections.push_back({entry.text, {line.begin, line.begin}});
      }
    }
    from = line.next;
  }
  sections.back().bytes.end = text.size();
  return sections;
}

std::vector<SlowSection> fastSplit(std::string_view text) {
  std::vector<SlowSection> sections;
  for (const prefs::Section& section : prefs::splitIntoSections(text)) {
    sections.push_back({section.name, section.bytes});
  }
  return sections;
}

// Both scans over the whole text: every line, and the split. Empty when
// they agree, else what differs.
std::string differences(std::string_view text) {
  std::string found;
  if (const char* failure = fuzz_checks::checkScans(text)) {
    found += std::string(failure) + "; ";
  }
  if (fastSplit(text) != slowSplit(text)) {
    found += "the split into sections; ";
  }
  return found;
}

// Lines near every rule: indentation, the one space after ";", what follows
// "]", the blanks around the first "=", tabs for spaces, empty keys and
// values, several "=" and brackets, and lines that are almost headers.
constexpr const char* kTrickyLines[] = {
    "Key = value",
    "Key = ",
    "Key =",
    "Key=value",
    "Key= value",
    "Key =value",
    "Key  = value",
    "Key =  value",
    "Key\t= value",
    "Key =\tvalue",
    "Key \t= value",
    "Key = \tvalue",
    " Key = value",
    "\tKey = value",
    "Key = value ",
    "Key = a = b",
    "Key == b",
    "Key = = b",
    "= value",
    " = value",
    "K = v",
    "K=",
    "=",
    "==",
    " =  ",
    "a =",
    "a = ",
    "a  =",
    "Key",
    "Key ",
    "Key   ",
    "x = [y]",
    "x [ = y",
    "; comment",
    ";comment",
    ";",
    "; ",
    ";  two spaces",
    ";\ttab",
    " ; indented",
    "[Group]",
    "[Group] ",
    "[Group]x",
    "[Group",
    "[]",
    "[",
    "[]]",
    "[a]b]",
    "[a] = b",
    "[[a]]",
    " [Group]",
    "\t[Group]",
    " \t [Group]",
    "x[Group]",
    "; [Group]",
    "Key = [Group]",
    " ",
    "\t",
    "  \t ",
    "\xEF\xBB\xBF[Group]",
    "K\xC3\xA9y = v\xC3\xA4lue",
};

constexpr const char* kBreaks[] = {"",       "\r\n",   "\n",   "\r",    "\r\n\r\n",       "\n\r",
                                   "\r\n\n", "\r\r\n", "\n\n", "\r\nx", "\r\n[Next]\r\n", " \r\n"};

TEST(FastScan, TrickyLinesWithEveryBreakAgreeWithTheSlowReading) {
  for (const char* before : {"", "Key = value\r\n", "\r\n", "  "}) {
    for (const char* line : kTrickyLines) {
      for (const char* lineBreak : kBreaks) {
        const std::string text = std::string(before) + line + lineBreak;
        EXPECT_EQ(differences(text), "") << shown(text);
      }
    }
  }
}

// Lines of the bytes and pieces the rules turn on, in every mixture.
TEST(FastScan, RandomTextsAgreeWithTheSlowReading) {
  constexpr std::string_view kPieces[] = {"a", " ", "\t",  "=",    " = ", ";", "; ",
                                          "[", "]", "[a]", "\r\n", "\n",  "\r"};
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      text += kPieces[pick(random)];
    }
    ASSERT_EQ(differences(text), "") << shown(text);
  }
}

// Long texts of the tricky lines and breaks, so that lines begin at every
// offset of the 64-byte blocks the scan reads and many cross from one block
// into the next (a few lines long enough to span several blocks).
TEST(FastScan, LongTextsOfTrickyLinesAgreeWithTheSlowReading) {
  std::mt19937 random(1222);
  std::uniform_int_distribution<std::size_t> pickLine(0, std::size(kTrickyLines) - 1);
  std::uniform_int_distribution<std::size_t> pickBreak(0, std::size(kBreaks) - 1);
  std::uniform_int_distribution<int> lines(1, 60);
  std::uniform_int_distribution<int> oneIn(0, 5);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = lines(random); n > 0; --n) {
      std::string line = kTrickyLines[pickLine(random)];
      if (oneIn(random) == 0) {
        // A long key or value, past a block or two.
        line.insert(line.size() / 2, std::string(pickLine(random) * 3, 'k'));
      }
      // Mostly the one break of normal form, so that long runs form.
      text += line + (oneIn(random) == 0 ? kBreaks[pickBreak(random)] : "\r\n");
    }
    ASSERT_EQ(differences(text), "") << shown(text);
  }
}

TEST(FastScan, FuzzSeedsAgreeWithTheSlowReading) {
  std::size_t seeds = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(testing_support::hostPath(KWU_CORPUS_DIR))) {
    if (!entry.is_regular_file()) {
      continue;
    }
    ++seeds;
    const std::string bytes = testing_support::readBytes(entry.path());
    std::vector<char> converted;
    const prefs::DecodedText decoded = prefs::decodeContent(bytes, converted);
    EXPECT_EQ(differences(decoded.text), "") << entry.path().filename().string();
    // The raw bytes too: the scans are over any text, mark or not.
    EXPECT_EQ(differences(bytes), "") << entry.path().filename().string();
  }
  EXPECT_GE(seeds, 30u) << "the seed corpus is missing";
}

}  // namespace
