// The keyword merge: reading and checking the stored list, what it adds,
// what it writes back, and the three outcomes.
#include <gtest/gtest.h>

#include "document/keywords.h"
#include "gui/update_run.h"
#include "tests/support/file_heads.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::kHead;
using testing_support::readBytes;
using testing_support::shown;

// The size of the built-in table: what a run adds to a list that has none
// of its keywords.
const int kTableSize = static_cast<int>(document::builtinKeywords().size());

// What the user is told about an outcome.
std::u16string titleOf(const document::MergeOutcome& outcome) {
  return update::mergeMessage(outcome).title;
}
std::u16string textOf(const document::MergeOutcome& outcome) {
  return gui::boxText(update::mergeMessage(outcome));
}

// Lines in the normal form the store writes, so a file built from them can be compared byte for
// byte. Each keyword gets the levels 0 and 1. `from` shifts the numbering: {"A"} with 3 gives
// Keyword_3, Before_3 and After_3.
std::string keywordLines(const std::vector<std::string>& keywords, int from = 0) {
  std::string lines;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    const std::string n = std::to_string(static_cast<int>(i) + from);
    lines += "Keyword_" + n + " = " + keywords[i] + "\r\nBefore_" + n + " = 0\r\nAfter_" + n +
             " = 1\r\n";
  }
  return lines;
}

// `count` is written as given and never checked against `body`, which lets a test claim more or
// fewer keywords than the lines hold.
std::string indentation(int count, const std::string& body) {
  return kHead + "[Indentation]\r\nNbKeywords = " + std::to_string(count) + "\r\n" + body;
}

struct MergeRun {
  document::MergeOutcome outcome;
  // The content handed in, not a second read of the file.
  std::string before;
  std::string after;
};

MergeRun mergeFile(const std::string& content) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"merge.prefs", content);
  update::Update store;
  EXPECT_TRUE(update::openFile(store, testing_support::toText(path)));
  MergeRun run{document::mergeKeywords(store.document), content, {}};
  update::commitFile(store);
  run.after = readBytes(path);
  return run;
}

std::u16string successText(int added) {
  const std::string digits = std::to_string(added);
  // Decimal digits are ASCII, so copying them unit by unit into UTF-16 is a full conversion.
  return std::u16string(digits.begin(), digits.end()) +
         u" Indentation-Keys have been added to your Preference-File.\r\n\r\n"
         u"You have to close the IDE BEFORE you start this program to make these changes "
         u"permanent.";
}

// What every row of the table must be, whatever rows it holds: a keyword
// ending in "__", found once, opening (0, 1) or closing (-1, 0); then the
// end marker.
TEST(KeywordTable, HoldsOpeningAndClosingKeywordsThenTheEndMarker) {
  const auto rows = document::builtinKeywords();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().keyword, u"Dialogs__");
  std::vector<std::u16string> seen;
  for (const document::KeywordRow& row : rows) {
    SCOPED_TRACE(std::string(row.keyword.begin(), row.keyword.end()));
    EXPECT_TRUE(row.keyword.ends_with(u"__"));
    const bool opening = row.before == 0 && row.after == 1;
    const bool closing = row.before == -1 && row.after == 0;
    EXPECT_TRUE(opening || closing);
    std::u16string upper(row.keyword);
    for (char16_t& c : upper) {
      c = c < 0x80 ? static_cast<char16_t>(std::toupper(c)) : c;
    }
    EXPECT_EQ(std::find(seen.begin(), seen.end(), upper), seen.end()) << "found twice";
    seen.push_back(upper);
  }
  // Two words of the vocabulary really begin in lower case.
  EXPECT_NE(std::find(seen.begin(), seen.end(), u"VBOX__"), seen.end());
  EXPECT_EQ(rows[2].keyword, u"vBox__");
  EXPECT_EQ(rows.data()[rows.size()].keyword, u"_NoMoreKeys_");
}

// Each list error leaves the file as it was, is told in the box's words,
// and names the key it failed at, why, and that key's line in the file
// (kHead is the mark and line 1, "[Indentation]" line 2, the count line 3).
TEST(KeywordMerge, ErrorsLeaveTheFileUntouched) {
  using document::KeyProblem;
  struct Case {
    const char* name;
    std::string content;
    bool hasList;  // else no list at all; with one, it failed the checks
    std::u16string text;
    document::ListFault fault;
  };
  const std::u16string noKeywords = u"No Keywords found.10Maybe wrong Preference-File Version.";
  const auto suspicious = [](const char16_t* index) {
    return u"Suspicious Data found while trying to read Keyword:" + std::u16string(index) +
           u"1010Maybe wrong Preference-File Version.";
  };
  const std::string three = keywordLines({"A", "B", "C"});
  const std::vector<Case> cases = {
      {"count zero",
       indentation(0, three),
       false,
       noKeywords,
       {KeyProblem::TooLow, u"NbKeywords", 0, 3}},
      {"count negative",
       indentation(-2, three),
       false,
       noKeywords,
       {KeyProblem::TooLow, u"NbKeywords", -2, 3}},
      {"count missing",
       kHead + "[Indentation]\r\n" + three,
       false,
       noKeywords,
       {KeyProblem::Missing, u"NbKeywords", 0, 0}},
      {"count a word",
       kHead + "[Indentation]\r\nNbKeywords = many\r\n",
       false,
       noKeywords,
       {KeyProblem::NoNumber, u"NbKeywords", 0, 3}},
      {"count a sign alone",
       kHead + "[Indentation]\r\nNbKeywords = -\r\n",
       false,
       noKeywords,
       {KeyProblem::NoNumber, u"NbKeywords", 0, 3}},
      {"count +0 after blanks",
       kHead + "[Indentation]\r\nNbKeywords =  \t+0\r\n",
       false,
       noKeywords,
       {KeyProblem::TooLow, u"NbKeywords", 0, 3}},
      {"group missing",
       kHead + "[Other]\r\nNbKeywords = 3\r\n" + three,
       false,
       noKeywords,
       {KeyProblem::NoGroup, u"NbKeywords", 0, 0}},
      {"keyword 2 missing",
       indentation(3, keywordLines({"A", "B"}) + "Before_2 = 0\r\nAfter_2 = 0\r\n"),
       true,
       suspicious(u"2"),
       {KeyProblem::Missing, u"Keyword_2", 0, 0}},
      {"keyword 2 blank",
       indentation(3, keywordLines({"A", "B", "   "})),
       true,
       suspicious(u"2"),
       {KeyProblem::Empty, u"Keyword_2", 0, 10}},
      {"level -991",
       indentation(1, "Keyword_0 = A\r\nBefore_0 = -991\r\nAfter_0 = 0\r\n"),
       true,
       suspicious(u"0"),
       {KeyProblem::TooLow, u"Before_0", -991, 5}},
      // The default a missing level reads as, written out: not missing.
      {"level -999 written",
       indentation(1, "Keyword_0 = A\r\nBefore_0 = 0\r\n\r\n; note\r\nAfter_0 = -999\r\n"),
       true,
       suspicious(u"0"),
       {KeyProblem::TooLow, u"After_0", -999, 8}},
      {"after missing",
       indentation(1, "Keyword_0 = A\r\nBefore_0 = 0\r\n"),
       true,
       suspicious(u"0"),
       {KeyProblem::Missing, u"After_0", 0, 0}},
      // Of two faults of one entry, the keyword's is told.
      {"keyword and level both bad",
       indentation(1, "Keyword_0 =\r\nBefore_0 = -2000\r\n"),
       true,
       suspicious(u"0"),
       {KeyProblem::Empty, u"Keyword_0", 0, 4}},
      // Another line end and a key of another case, counted as an editor
      // counts them.
      {"LF lines, lower-case key",
       "[Indentation]\nNbKeywords = 1\nkeyword_0 = A\nbefore_0 = 0\nafter_0 = -5000\n",
       true,
       suspicious(u"0"),
       {KeyProblem::TooLow, u"After_0", -5000, 5}},
      {"count far beyond the keys",
       indentation(2147483647, three),
       true,
       suspicious(u"3"),
       {KeyProblem::Missing, u"Keyword_3", 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeRun run = mergeFile(c.content);
    EXPECT_EQ(document::hasList(run.outcome), c.hasList);
    EXPECT_FALSE(document::listIsSound(run.outcome));
    EXPECT_EQ(titleOf(run.outcome), u"ERROR");
    EXPECT_EQ(textOf(run.outcome), c.text);
    const document::ListFault& fault = run.outcome.fault;
    EXPECT_EQ(fault.problem, c.fault.problem);
    EXPECT_EQ(fault.key, c.fault.key);
    EXPECT_EQ(fault.value, c.fault.value);
    EXPECT_EQ(fault.line, c.fault.line);
    EXPECT_EQ(run.after, run.before);
  }
}

TEST(KeywordMerge, LevelOfMinus990PassesAndWordsReadAsZero) {
  const MergeRun run =
      mergeFile(indentation(1, "Keyword_0 = A\r\nBefore_0 = -990\r\nAfter_0 = word\r\n"));
  ASSERT_TRUE(document::listIsSound(run.outcome));
  EXPECT_EQ(run.outcome.fault.problem, document::KeyProblem::None);
  EXPECT_NE(run.after.find("Before_0 = -990\r\nAfter_0 = 0\r\n"), std::string::npos);
}

TEST(KeywordMerge, ForeignListGainsTheWholeTableAtItsEnd) {
  const MergeRun run =
      mergeFile(indentation(5, keywordLines({"If", "EndIf", "For", "Next", "Repeat"})) +
                "[After]\r\nx = 1\r\n");
  ASSERT_TRUE(document::listIsSound(run.outcome));
  EXPECT_EQ(run.outcome.added, kTableSize);
  EXPECT_EQ(titleOf(run.outcome), u"PureBasic Preference-File Updated");
  EXPECT_EQ(textOf(run.outcome), successText(kTableSize));

  std::string expected = kHead + "[Indentation]\r\nNbKeywords = " + std::to_string(5 + kTableSize) +
                         "\r\n" + keywordLines({"If", "EndIf", "For", "Next", "Repeat"});
  const auto rows = document::builtinKeywords();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string n = std::to_string(i + 5);
    expected += "Keyword_" + n + " = " +
                std::string(rows[i].keyword.begin(), rows[i].keyword.end()) + "\r\nBefore_" + n +
                " = " + std::to_string(rows[i].before) + "\r\nAfter_" + n + " = " +
                std::to_string(rows[i].after) + "\r\n";
  }
  expected += "[After]\r\nx = 1\r\n";
  EXPECT_EQ(shown(run.after), shown(expected));
}

TEST(KeywordMerge, AllPresentInOtherCaseAddsNothingButRewritesInNormalForm) {
  std::string body;
  const auto rows = document::builtinKeywords();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string upper(rows[i].keyword.begin(), rows[i].keyword.end());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string n = std::to_string(i);
    // Stored levels differ from the table's and must be kept.
    body += "keyword_" + n + "=" + upper + "\nbefore_" + n + "=2\nafter_" + n + "=-2\n";
  }
  const MergeRun run =
      mergeFile("[Indentation]\nNbKeywords=" + std::to_string(kTableSize) + "\n" + body);
  ASSERT_TRUE(document::listIsSound(run.outcome));
  EXPECT_EQ(run.outcome.added, 0);
  EXPECT_EQ(textOf(run.outcome), successText(0));
  EXPECT_EQ(run.after.substr(0, 5), kHead);
  EXPECT_NE(run.after.find("\r\nKeyword_15 = ENDVBOX__\r\nBefore_15 = 2\r\nAfter_15 = -2\r\n"),
            std::string::npos)
      << shown(run.after);
  EXPECT_EQ(run.after.find("keyword_"), std::string::npos) << "keys take the case written";
}

// Which stored keywords block which table rows: the count added, the
// rows that must not be added, and lines the file must hold afterwards.
TEST(KeywordMerge, StoredKeywordsBlockOnlyTheirOwnRows) {
  const struct {
    const char* name;
    std::vector<std::string> stored;
    std::int64_t added;
    std::u16string notAdded;  // empty: no row is blocked
    std::string fileHolds;
  } cases[] = {
      // Upper-casing both sides, then an exact comparison.
      {"case-insensitive but exact",
       {"window__", "Window_"},
       kTableSize - 1,
       u"Window__",
       "Keyword_1 = Window_\r\n"},
      // "ß" has no one-unit upper case and "é" does: neither may break the walk.
      {"letters beyond ASCII", {"Été", "Straße"}, kTableSize, u"", "Keyword_1 = Straße\r\n"},
      {"stored duplicates stay",
       {"Tab__", "TAB__"},
       kTableSize - 1,
       u"Tab__",
       "Keyword_0 = Tab__\r\nBefore_0 = 0\r\nAfter_0 = 1\r\nKeyword_1 = TAB__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeRun run =
        mergeFile(indentation(static_cast<int>(c.stored.size()), keywordLines(c.stored)));
    ASSERT_TRUE(document::listIsSound(run.outcome));
    EXPECT_EQ(run.outcome.added, c.added);
    EXPECT_EQ(run.outcome.addedKeywords.size(), static_cast<std::size_t>(c.added));
    for (const auto& added : run.outcome.addedKeywords) {
      EXPECT_NE(added.keyword, c.notAdded) << "a stored keyword blocks its row";
    }
    EXPECT_NE(run.after.find(c.fileHolds), std::string::npos) << shown(run.after);
  }
}

TEST(KeywordMerge, CountBelowTheKeysPresentReusesTheirLinesInPlace) {
  // Keys for 3..9 exist but the count says 3: those lines are overwritten
  // in place by the appended keywords; the lines beyond the list stay.
  std::string body = keywordLines({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
  body += "Keyword_40 = Tail\r\n";
  const MergeRun run = mergeFile(indentation(3, body));
  ASSERT_TRUE(document::listIsSound(run.outcome));
  EXPECT_EQ(run.outcome.added, kTableSize);
  EXPECT_NE(
      run.after.find("NbKeywords = " + std::to_string(3 + kTableSize) + "\r\nKeyword_0 = A\r\n"),
      std::string::npos);
  EXPECT_NE(run.after.find("Keyword_3 = Dialogs__\r\nBefore_3 = 0\r\nAfter_3 = 1\r\n"
                           "Keyword_4 = Window__\r\n"),
            std::string::npos)
      << shown(run.after);
  EXPECT_NE(run.after.find("After_9 = 1\r\nKeyword_40 = Tail\r\nKeyword_10 = Container__\r\n"),
            std::string::npos)
      << "key 40 stays where it was; the new keys from 10 on go after the group's last line";
  EXPECT_TRUE(run.after.ends_with("After_" + std::to_string(3 + kTableSize - 1) + " = 0\r\n"));
}

TEST(KeywordMerge, StoreWithNothingOpenGivesNoKeywordsFound) {
  update::Update store;
  const document::MergeOutcome outcome = document::mergeKeywords(store.document);
  EXPECT_FALSE(document::hasList(outcome));
}

}  // namespace
