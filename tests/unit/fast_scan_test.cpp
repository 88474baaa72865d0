// The fast scans against the slow reading they stand in for: the header
// scan at open and the writer against the plain model of the store, and
// the line searches and the writer's check for lines in normal form
// against plain loops, the one rule of normal form and what writing each
// line gives (fuzz_checks::checkScans, which the format's fuzz target runs
// too). They must agree on every line, or a write would copy a line it
// should have rewritten (or the other way round).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/format.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "tests/fuzz/checks.h"
#include "tests/support/host_paths.h"
#include "tests/support/store_model.h"
#include "tests/support/store_output.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using document::EntryKind;
using testing_support::shown;

// The store over `text`, as the filter ("-") opens what it read.
bool openText(update::Update& store, std::string_view text) {
  platform::ReadBuffer buffer = platform::allocateReadBuffer(text.size());
  if (buffer == nullptr) {
    return false;
  }
  std::copy(text.begin(), text.end(), buffer.get());
  return update::openBytes(store, std::move(buffer), text.size());
}

// The store against its plain model (tests/support/store_model.h), which
// parses every line: a key put into every group of the text (and one into
// the part before the first header) lands where the model puts it, so the
// split at open must have found exactly the headers the model finds, and
// the writer must give the model's bytes for the sections it copies as
// for those it parses. A put into the part before the first header alone
// leaves every group unparsed, so that every group is written from its
// bytes.
const char* storeDiffersFromModel(std::string_view text, bool everyGroup) {
  update::Update store;
  if (!openText(store, text)) {
    return "the store did not take the text";
  }
  testing_support::StoreModel model = testing_support::modelOf(text);
  std::vector<std::u16string> names = {u""};
  if (everyGroup) {
    for (const testing_support::ModelEntry& entry : model.entries) {
      const std::u16string name = platform::utf8ToUtf16(entry.text);
      // Only names that survive the trip through UTF-16 can be selected.
      if (entry.kind == EntryKind::Group && !name.empty() &&
          platform::utf16ToUtf8(name) == entry.text) {
        names.push_back(name);
      }
    }
  }
  for (const std::u16string& name : names) {
    document::selectGroup(store.document, name);
    testing_support::selectInModel(model, name);
    document::putInt(store.document, u"Probe", 1);
    testing_support::putInModel(model, u"Probe", "1");
  }
  const bool same =
      testing_support::renderPreferences(store) == testing_support::renderLineByLine(model);
  update::abandonUpdate(store);
  return same ? nullptr : "the store's bytes differ from the model's";
}

// The scans over the whole text: every line, and the store's bytes. Empty
// when they agree, else what differs.
std::string differences(std::string_view text) {
  std::string found;
  if (const char* failure = fuzz_checks::checkScans(text)) {
    found += std::string(failure) + "; ";
  }
  for (const bool everyGroup : {false, true}) {
    if (const char* failure = storeDiffersFromModel(text, everyGroup)) {
      found += std::string(failure) + (everyGroup ? " (every group)" : "") + "; ";
    }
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
    const document::DecodedText decoded = document::decodeContent(bytes, converted);
    EXPECT_EQ(differences(decoded.text), "") << entry.path().filename().string();
    // The raw bytes too: the scans are over any text, mark or not.
    EXPECT_EQ(differences(bytes), "") << entry.path().filename().string();
  }
  EXPECT_GE(seeds, 30u) << "the seed corpus is missing";
}

}  // namespace
