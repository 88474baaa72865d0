// What becomes of the file, as each front end says it: the Windows
// program's box after closing, the console tool's line and exit code. Built
// from reports directly, so that every status of closing is covered, also
// those only a hostile disk or another writer can bring about.
#include <gtest/gtest.h>

#include <optional>

#include "cli/console_text.h"
#include "gui/update_run.h"
#include "platform/text.h"
#include "update/outcome_texts.h"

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

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

TEST(OutcomeTexts, EveryStatusOfClosing) {
  const std::string success =
      "PureBasic Preference-File Updated\n28 Indentation-Keys have been added to your "
      "Preference-File.\n\nYou have to close the IDE BEFORE you start this program to make these "
      "changes permanent.\n";
  const std::string prefix = "keyword-updater: /x/PureBasic.prefs: ";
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

    const cli::ConsoleText text = cli::consoleText(report, update::RunMode::Update);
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
    const cli::ConsoleText text = cli::consoleText(report, update::RunMode::Update);
    EXPECT_EQ(text.err, c.line);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(cli::exitCodeOf(report), c.exitCode);
  }
}

}  // namespace
