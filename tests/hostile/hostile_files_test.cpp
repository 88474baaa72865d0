// Odd, damaged and oversized preference files through the store, the merge
// and the command-line tool: none may crash, hang, or lose a byte it was
// not asked to change. The big files are made in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "tests/support/file_heads.h"
#include "tests/support/table_counts.h"
#include "tests/support/temp_files.h"
#include "tests/support/tool_run.h"
#include "update/update.h"

namespace {

using testing_support::readBytes;
using testing_support::shown;
using testing_support::TempFolder;

using testing_support::kMark;

// A whole list of one keyword with its levels, in loose form.
std::string listOf(std::string_view keyword, std::string_view count = "1") {
  return "[Indentation]\nNbKeywords = " + std::string(count) +
         "\nKeyword_0 = " + std::string(keyword) + "\nBefore_0 = 0\nAfter_0 = 1\n";
}

std::string threeKeywordsCounted(std::string_view count) {
  std::string file = "[Indentation]\nNbKeywords = " + std::string(count) + "\n";
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    file += "Keyword_" + n + " = Word" + n + "\nBefore_" + n + " = 0\nAfter_" + n + " = 1\n";
  }
  return file;
}

// A run of the tool on a file holding `content`: how it ended and what the
// file holds afterwards. How long it took is no test's business: a time
// bound fails on a busy machine, and a run that never ends (a loop over two
// billion indices) meets CTest's time limit.
struct HostileRun {
  int code = -1;
  std::string out;
  std::string err;
  std::string after;
};

HostileRun runTool(const TempFolder& folder, std::string_view content) {
  const auto path = folder.write(u"hostile.prefs", content);
  const testing_support::ToolRun tool = testing_support::runTool({testing_support::toText(path)});
  return HostileRun{tool.code, tool.out, tool.err, readBytes(path)};
}

// The line's end, after "keyword-updater: PATH: ".
const std::string kSuspiciousAt3 = ": damaged list: Keyword_3 is missing\n";
const std::string kNoGroup = ": no keyword list: there is no [Indentation] group\n";

// Files the tool must refuse, leaving every byte where it was.
struct RefusedCase {
  const char* name;
  std::function<std::string()> content;
  int exitCode;
  std::string errorPart;
};

class RefusedFileTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFileTest, IsLeftByteForByteAndTheReasonReported) {
  TempFolder folder;
  const std::string content = GetParam().content();
  const HostileRun run = runTool(folder, content);
  EXPECT_EQ(run.code, GetParam().exitCode) << run.err;
  EXPECT_NE(run.err.find(GetParam().errorPart), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.after == content) << "the file changed; now " << run.after.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"zero_bytes", [] { return std::string(); }, 2, "is empty"},
        RefusedCase{"only_the_mark", [] { return kMark; }, 1, kNoGroup},
        RefusedCase{"one_byte", [] { return std::string("\xE9"); }, 1, kNoGroup},
        RefusedCase{"two_bytes_half_a_mark", [] { return std::string("\xEF\xBB"); }, 1, kNoGroup},
        RefusedCase{"single_20_megabyte_line", [] { return std::string(20u << 20, 'k'); }, 1,
                    kNoGroup},
        RefusedCase{"count_of_int_max_with_three_keywords",
                    [] { return threeKeywordsCounted("2147483647"); }, 1, kSuspiciousAt3},
        RefusedCase{"count_beyond_32_bits_saturates",
                    [] { return threeKeywordsCounted("99999999999"); }, 1, kSuspiciousAt3},
        RefusedCase{"count_below_32_bits_saturates",
                    [] { return threeKeywordsCounted("-99999999999"); }, 1,
                    ": no keyword list: NbKeywords is -2147483648, below 1 (line 2)\n"},
        RefusedCase{"count_of_100000_digits",
                    [] { return threeKeywordsCounted(std::string(100000, '9')); }, 1,
                    kSuspiciousAt3},
        RefusedCase{"nul_inside_the_count_key",
                    [] { return std::string("[Indentation]\nNb\0Keywords = 1\n", 30); }, 1,
                    ": no keyword list: NbKeywords is missing in [Indentation]\n"},
        RefusedCase{"deep_brackets_and_equals",
                    [] {
                      return std::string(200000, '[') + "\n" + std::string(200000, '=') + "\n" +
                             std::string(100000, ']') + "=[=[" + std::string(100000, '=') + "\n";
                    },
                    1, kNoGroup}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HostileStore, CountOfIntMaxIsReadAsItIsAndSaturatesBeyond) {
  TempFolder folder;
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"2147483647", INT32_MAX},  {"99999999999", INT32_MAX},  {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}, {std::string(100000, '0') + "7", 7},
  };
  for (const auto& [text, number] : cases) {
    const auto path = folder.write(u"count.prefs", "[Indentation]\nNbKeywords = " + text + "\n");
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    document::selectGroup(store.document, u"Indentation");
    EXPECT_EQ(document::getInt(store.document, u"NbKeywords", 0), number) << text.substr(0, 20);
    update::abandonUpdate(store);
  }
}

// Files the merge takes: the tool writes them, and what it did not touch
// comes back byte for byte (in normal form).
TEST(HostileMerge, TwentyMegabyteKeywordIsKeptWhole) {
  TempFolder folder;
  const std::string keyword(20u << 20, 'w');
  const HostileRun run = runTool(folder, kMark + listOf(keyword));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.after.find("\r\nKeyword_0 = " + keyword + "\r\nBefore_0 = 0\r\n"),
            std::string::npos);
  EXPECT_NE(run.after.find(testing_support::countLineAfterMerge(1)), std::string::npos);
}

TEST(HostileMerge, AMillionShortLinesAreAllKept) {
  TempFolder folder;
  std::string content;
  std::string expectedOthers;
  content.reserve(16u << 20);
  content += "[Other]\n";
  for (int i = 0; i < 1000000; ++i) {
    const std::string n = std::to_string(i);
    content += "k" + n + "=" + n + "\n";
    expectedOthers += "k" + n + " = " + n + "\r\n";
  }
  content += listOf("If");
  const HostileRun run = runTool(folder, content);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.after.compare(0, 5 + 9 + expectedOthers.size(),
                              kMark + "\r\n[Other]\r\n" + expectedOthers),
            0)
      << "the million lines did not come back in order";
  EXPECT_NE(run.after.find("[Indentation]\r\n" + testing_support::countLineAfterMerge(1) +
                           "Keyword_0 = If\r\n"),
            std::string::npos);
  EXPECT_EQ(std::count(run.after.begin(), run.after.end(), '\n'),
            static_cast<std::ptrdiff_t>(1 + 1 + 1000000 + 1 + 1 +
                                        (1 + testing_support::tableSize()) * 3));
}

TEST(HostileMerge, HundredThousandCharacterValuesAreKept) {
  TempFolder folder;
  const std::string longText(100000, 'v');
  // A level of 100,000 digits that still reads as 1, and a foreign key
  // with a long value in the same group.
  const std::string content = "[Indentation]\nNbKeywords = 1\nKeyword_0 = " + longText +
                              "\nBefore_0 = " + std::string(99999, '0') +
                              "1\nAfter_0 = 0\nNote = " + longText + "\n";
  const HostileRun run = runTool(folder, content);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.after.find("\r\nKeyword_0 = " + longText + "\r\nBefore_0 = 1\r\n"),
            std::string::npos);
  EXPECT_NE(run.after.find("\r\nNote = " + longText + "\r\n"), std::string::npos);
}

TEST(HostileMerge, NulBytesInKeysAndValuesSurvive) {
  TempFolder folder;
  const std::string nul(1, '\0');
  const std::string content = kMark + "[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = If" + nul +
                              "Then\r\nBefore_0 = 0\r\nAfter_0 = 1\r\nKe" + nul + "y = va" + nul +
                              "lue\r\n";
  const HostileRun run = runTool(folder, content);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.after.find("\r\nKeyword_0 = If" + nul + "Then\r\n"), std::string::npos)
      << shown(run.after);
  EXPECT_NE(run.after.find("\r\nKe" + nul + "y = va" + nul + "lue\r\n"), std::string::npos)
      << shown(run.after);

  // The store finds a key holding a NUL by its whole name, not by a prefix.
  update::Update store;
  ASSERT_TRUE(update::openFile(store, folder.pathOf(u"hostile.prefs")));
  document::selectGroup(store.document, u"Indentation");
  EXPECT_EQ(document::getText(store.document, std::u16string(u"Ke\0y", 4), u"-"),
            std::u16string(u"va\0lue", 6));
  EXPECT_EQ(document::getText(store.document, u"Ke", u"-"), u"-");
  update::abandonUpdate(store);
}

TEST(HostileMerge, InvalidUtf8IsKeptByteForByteWhereNothingTouchesIt) {
  TempFolder folder;
  const std::string invalid = "\xC3\x28\xA0\xA1\xF0\x28\x8C\xBC\xED\xA0\x80\xFF\xFE";
  const std::string content = kMark + "[Other" + invalid + "]\r\nKey" + invalid + " = " + invalid +
                              "\r\n; " + invalid + "\r\n" +
                              "[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = If\r\nBefore_0 = "
                              "0\r\nAfter_0 = 1\r\nForeign = " +
                              invalid + "\r\n";
  const HostileRun run = runTool(folder, content);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string untouched = kMark + "\r\n[Other" + invalid + "]\r\nKey" + invalid + " = " +
                                invalid + "\r\n; " + invalid + "\r\n[Indentation]\r\n";
  EXPECT_EQ(shown(run.after.substr(0, untouched.size())), shown(untouched));
  EXPECT_NE(run.after.find("\r\nForeign = " + invalid + "\r\n"), std::string::npos);
}

TEST(HostileMerge, InvalidUtf8InAKeywordIsReadAsReplacementCharacters) {
  // The keyword itself is read as text and written back, so it does change:
  // each ill-formed sequence becomes U+FFFD, as the Windows conversion does.
  TempFolder folder;
  const HostileRun run = runTool(folder, kMark + listOf("A\xFF"
                                                        "B\xC3"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.after.find("\r\nKeyword_0 = A\xEF\xBF\xBD"
                           "B\xEF\xBF\xBD\r\n"),
            std::string::npos)
      << shown(run.after);
}

TEST(HostileMerge, DeepBracketAndEqualsLinesComeBackInNormalForm) {
  TempFolder folder;
  const std::string brackets(100000, '[');
  const std::string equals(100000, '=');
  const std::string content = "NbKeywords\n" + brackets + "\n" + equals + "\n" + "[Indentation]\n" +
                              "NbKeywords = 1\nKeyword_0 = " + equals + brackets +
                              "\nBefore_0 = 0\nAfter_0 = 1\n";
  const HostileRun run = runTool(folder, content);
  ASSERT_EQ(run.code, 0) << run.err;
  // The bracket line is a group named by all but its first "[", so it is
  // the current group of the equals line: a key with an empty name.
  const std::string head = kMark + "\r\nNbKeywords = \r\n" + brackets +
                           "]\r\n = " + equals.substr(1) + "\r\n[Indentation]\r\n";
  EXPECT_EQ(run.after.compare(0, head.size(), head), 0) << shown(run.after.substr(0, 60));
  EXPECT_NE(run.after.find("\r\nKeyword_0 = " + equals + brackets + "\r\n"), std::string::npos);
}

// The small files also through the store directly: what a put makes of them.
TEST(HostileStore, TinyFilesGetTheMarkWhenWritten) {
  TempFolder folder;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "k = v\r\n"},
      {kMark, kMark + "\r\nk = v\r\n"},
      {"\xE9", kMark + "\r\n\xC3\xA9 = \r\nk = v\r\n"},
      {"\xEF\xBB", kMark + "\r\n\xC3\xAF\xC2\xBB = \r\nk = v\r\n"},
  };
  for (const auto& [content, written] : cases) {
    const auto path = folder.write(u"tiny.prefs", content);
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    EXPECT_FALSE(document::hasList(document::mergeKeywords(store.document)));
    EXPECT_EQ(update::commitFile(store), update::Outcome::Updated);
    EXPECT_EQ(readBytes(path), content);
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    document::selectGroup(store.document, u"");
    document::putText(store.document, u"k", u"v");
    EXPECT_EQ(update::commitFile(store), update::Outcome::Updated);
    EXPECT_EQ(shown(readBytes(path)), shown(written));
  }
}

}  // namespace
