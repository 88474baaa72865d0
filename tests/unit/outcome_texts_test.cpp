// What becomes of the file, as each front end says it: the Windows
// program's box after closing, the console tool's line and exit code. Built
// from reports directly, so that every status of closing is covered, also
// those only a hostile disk or another writer can bring about.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cli/console_text.h"
#include "document/keywords.h"
#include "gui/update_run.h"
#include "platform/text.h"
#include "update/update.h"

namespace {

using update::Outcome;

// A merged report, as prepareUpdate leaves it, and as the write then ends.
update::Report mergedReport(Outcome ended = Outcome::WouldRewrite) {
  update::Report report;
  report.path = u"/x/PureBasic.prefs";
  report.outcome = ended;
  report.merge.storedCount = 1;
  report.merge.added = 28;
  return report;
}

// Expected texts are written as UTF-8 literals; converting the UTF-16 side lets one kind of string
// serve both the box and the console.
std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

TEST(OutcomeTexts, EveryStatusOfClosing) {
  const std::string prefix = "keyword-updater: /x/PureBasic.prefs: ";
  const std::string success = prefix + "added 28 keywords\n";
  const struct {
    update::Report report;
    std::string box;   // after closing; empty: none
    std::string line;  // the console's failure line; empty: the outcome on stdout
    int code;
  } cases[] = {
      {mergedReport(), "", "", 0},
      {mergedReport(Outcome::Updated), "", "", 0},
      {mergedReport(Outcome::ChangedOnDisk),
       "The Preference-File was changed by another program while it was being updated.\r\n\r\n"
       "Nothing was written.",
       "was changed by another program while it was being updated; nothing was written", 3},
      {mergedReport(Outcome::Held),
       "The Preference-File is held by another program, which has kept it for more than 10 "
       "seconds.\r\n\r\nNothing was changed.",
       "is held by another program, which has kept it for more than 10 seconds; nothing was "
       "changed",
       3},
      {mergedReport(Outcome::NoSpace),
       "The Preference-File could not be written: there is not enough free space.\r\n\r\n"
       "Nothing was written.",
       "could not be written: not enough free space; nothing was written", 3},
      {mergedReport(Outcome::WriteFailed),
       "The Preference-File could not be written.\r\n\r\nNothing was changed.",
       "could not be written; nothing was changed", 3},
      {mergedReport(Outcome::RestoreUnflushed),
       "The Preference-File could not be written. Its old content was written back, but "
       "flushing it to the disk failed.\r\n\r\nThe file may be damaged if the computer stops "
       "before the disk has caught up.",
       "could not be written; its original content was written back, but flushing it to the "
       "device failed",
       3},
      {mergedReport(Outcome::RestoreFailed),
       "The Preference-File could not be written, and putting its old content back failed "
       "too.\r\n\r\nThe file may be damaged.",
       "could not be written, and restoring its original content failed too", 3},
      {mergedReport(Outcome::ChangedWhileWriting),
       "Another program wrote the Preference-File while it was being updated.\r\n\r\nPlease "
       "check the file.",
       "another program wrote the file while it was being updated; check the file", 3},
      // Stopped by the console tool before closing, which names the copy
      // and why (tests/unit/command_line_test.cpp).
      {mergedReport(Outcome::NoBackup),
       "No backup copy of the Preference-File could be made.\r\n\r\nNothing was changed.",
       "no backup copy could be made; nothing was changed", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const update::Report& report = c.report;

    const auto before = gui::boxBeforeWriting(mergedReport());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(utf8(before->title), "PureBasic Preference-File Updated");
    const auto after = gui::boxAfterWriting(report);
    if (c.box.empty()) {
      EXPECT_FALSE(after.has_value());
    } else {
      ASSERT_TRUE(after.has_value());
      EXPECT_EQ(utf8(after->title), "ERROR");
      EXPECT_EQ(utf8(gui::boxText(*after)), c.box);
    }

    const cli::ConsoleText text = cli::consoleText(report, cli::Wording::RealRun);
    if (c.line.empty()) {
      EXPECT_EQ(text.out, success);
      EXPECT_EQ(text.err, "");
    } else {
      EXPECT_EQ(text.out, "") << "no success text for a file that was not written";
      EXPECT_EQ(text.err, prefix + c.line + "\n");
    }
    EXPECT_EQ(cli::exitCodeOf(report), c.code);
  }
}

// What the console says of a file that went well, or would: one line in
// the tool's own words for each wording, the keywords a dry run would add
// after it; never the box's texts.
TEST(OutcomeTexts, LinesOfRunsThatWentWell) {
  const auto report = [](Outcome outcome, std::int64_t added) {
    update::Report r = mergedReport(outcome);
    r.merge.added = added;
    for (std::int64_t i = 0; i < added; ++i) {
      r.merge.addedKeywords.push_back({u"K" + document::decimal(i), 0, 1});
    }
    return r;
  };
  using cli::Wording;
  const struct {
    const char* name;
    update::Report report;
    Wording wording;
    std::string out;
  } cases[] = {
      {"updated", report(Outcome::Updated, 28), Wording::RealRun, "added 28 keywords\n"},
      {"updated, one", report(Outcome::Updated, 1), Wording::RealRun, "added 1 keyword\n"},
      {"normal form only", report(Outcome::Updated, 0), Wording::RealRun,
       "rewritten in normal form, no keywords added\n"},
      // A real run of "-": the bytes given are the update.
      {"planned, a real run", report(Outcome::WouldRewrite, 2), Wording::RealRun,
       "added 2 keywords\n"},
      {"up to date", report(Outcome::UpToDate, 0), Wording::RealRun, "already up to date\n"},
      {"up to date, dry run", report(Outcome::UpToDate, 0), Wording::DryRun,
       "already up to date\n"},
      {"up to date, check", report(Outcome::UpToDate, 0), Wording::Check, "already up to date\n"},
      {"dry run", report(Outcome::WouldRewrite, 2), Wording::DryRun,
       "would add 2 keywords\nK0 0 1\nK1 0 1\n"},
      {"dry run, one", report(Outcome::WouldRewrite, 1), Wording::DryRun,
       "would add 1 keyword\nK0 0 1\n"},
      {"dry run, normal form only", report(Outcome::WouldRewrite, 0), Wording::DryRun,
       "would add no keywords, only rewrite it in normal form\n"},
      {"check", report(Outcome::WouldRewrite, 28), Wording::Check,
       "would be rewritten to add 28 keywords\n"},
      {"check, normal form only", report(Outcome::WouldRewrite, 0), Wording::Check,
       "would be rewritten in normal form, no keywords to add\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cli::ConsoleText text = cli::consoleText(c.report, c.wording);
    const std::string prefix = "keyword-updater: /x/PureBasic.prefs: ";
    EXPECT_EQ(text.out, prefix + c.out);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(cli::exitCodeOf(c.report), 0);
  }
  // The copy kept, named at the end of the line.
  cli::BackupCopy copy;
  copy.made = true;
  copy.path = u"/x/PureBasic.prefs.~2~";
  EXPECT_EQ(cli::consoleText(report(Outcome::Updated, 28), Wording::RealRun, copy).out,
            "keyword-updater: /x/PureBasic.prefs: added 28 keywords; the original is kept in "
            "/x/PureBasic.prefs.~2~\n");
}

// A list that stops the run: the box is the merge's, kept byte for byte,
// and the line names the key, what is wrong with it and its line.
TEST(OutcomeTexts, ListErrorsNameTheKeyAndItsLine) {
  using document::KeyProblem;
  // The fault's key as a pointer, not a string: g++ 12 at -O3 takes a
  // string inside a nested brace list for uninitialised.
  struct Fault {
    KeyProblem problem;
    const char16_t* key;
    std::int32_t value;
    std::size_t line;
  };
  const struct {
    Outcome outcome;
    Fault fault;
    std::int64_t failingIndex;
    const char* line;
    const char16_t* box;
  } cases[] = {
      {Outcome::NoList,
       {KeyProblem::NoGroup, u"NbKeywords", 0, 0},
       -1,
       "no keyword list: there is no [Indentation] group",
       u"No Keywords found.10Maybe wrong Preference-File Version."},
      {Outcome::NoList,
       {KeyProblem::Missing, u"NbKeywords", 0, 0},
       -1,
       "no keyword list: NbKeywords is missing in [Indentation]",
       u"No Keywords found.10Maybe wrong Preference-File Version."},
      {Outcome::NoList,
       {KeyProblem::NoNumber, u"NbKeywords", 0, 5},
       -1,
       "no keyword list: NbKeywords holds no number (line 5)",
       u"No Keywords found.10Maybe wrong Preference-File Version."},
      {Outcome::NoList,
       {KeyProblem::TooLow, u"NbKeywords", -3, 12},
       -1,
       "no keyword list: NbKeywords is -3, below 1 (line 12)",
       u"No Keywords found.10Maybe wrong Preference-File Version."},
      {Outcome::DamagedList,
       {KeyProblem::Empty, u"Keyword_3", 0, 17},
       3,
       "damaged list: Keyword_3 is empty (line 17)",
       u"Suspicious Data found while trying to read Keyword:31010Maybe wrong Preference-File "
       u"Version."},
      {Outcome::DamagedList,
       {KeyProblem::Missing, u"Before_2", 0, 0},
       2,
       "damaged list: Before_2 is missing",
       u"Suspicious Data found while trying to read Keyword:21010Maybe wrong Preference-File "
       u"Version."},
      {Outcome::DamagedList,
       {KeyProblem::TooLow, u"After_0", -991, 9},
       0,
       "damaged list: After_0 is -991, below -990 (line 9)",
       u"Suspicious Data found while trying to read Keyword:01010Maybe wrong Preference-File "
       u"Version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    update::Report report;
    report.path = u"a.prefs";
    report.outcome = c.outcome;
    report.merge.storedCount = c.outcome == Outcome::NoList ? 0 : 4;
    report.merge.failingIndex = c.failingIndex;
    report.merge.fault = {c.fault.problem, c.fault.key, c.fault.value, c.fault.line};
    for (const cli::Wording wording :
         {cli::Wording::RealRun, cli::Wording::DryRun, cli::Wording::Check}) {
      const cli::ConsoleText text = cli::consoleText(report, wording);
      EXPECT_EQ(text.out, "");
      EXPECT_EQ(text.err, "keyword-updater: a.prefs: " + std::string(c.line) + "\n");
    }
    EXPECT_EQ(cli::exitCodeOf(report), 1);
    const std::optional<update::Message> box = gui::boxBeforeWriting(report);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(utf8(box->title), "ERROR");
    EXPECT_EQ(gui::boxText(*box), std::u16string(c.box));
    EXPECT_FALSE(gui::boxAfterWriting(report).has_value());
  }
}

// Paths that are no file end the Windows program without a word.
TEST(OutcomeTexts, UnusablePathsShowNoBox) {
  for (const Outcome state : {Outcome::Missing, Outcome::Folder, Outcome::Empty, Outcome::NotAFile,
                              Outcome::Unreadable}) {
    update::Report report;
    report.outcome = state;
    EXPECT_FALSE(gui::boxBeforeWriting(report).has_value());
    EXPECT_FALSE(gui::boxAfterWriting(report).has_value());
    EXPECT_EQ(cli::exitCodeOf(report), 2);
  }
}

// Files found but not read: a box (the Windows program's "ERROR"), one
// line with the size where it matters, and the exit code of each.
TEST(OutcomeTexts, FilesFoundButNotRead) {
  const struct {
    Outcome state;
    const char16_t* box;
    const char* line;
    int exitCode;
  } cases[] = {
      {Outcome::TooLarge,
       u"The Preference-File is too large to be read (3221225472 bytes, more than this program "
       u"can hold in memory).\r\n\r\nNothing was changed.",
       "keyword-updater: big.prefs: is too large to be read (3221225472 bytes, more than this "
       "program can hold in memory); nothing was changed\n",
       2},
      {Outcome::Held,
       u"The Preference-File is held by another program, which has kept it for more than 10 "
       u"seconds.\r\n\r\nNothing was changed.",
       "keyword-updater: big.prefs: is held by another program, which has kept it for more than "
       "10 seconds; nothing was changed\n",
       3},
  };
  for (const auto& c : cases) {
    update::Report report;
    report.path = u"big.prefs";
    report.outcome = c.state;
    report.size = 3221225472;
    EXPECT_FALSE(gui::boxBeforeWriting(report).has_value());
    const std::optional<update::Message> box = gui::boxAfterWriting(report);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(utf8(box->title), "ERROR");
    EXPECT_EQ(utf8(gui::boxText(*box)), utf8(c.box));
    const cli::ConsoleText text = cli::consoleText(report, cli::Wording::RealRun);
    EXPECT_EQ(text.err, c.line);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(cli::exitCodeOf(report), c.exitCode);
  }
}

}  // namespace
