// The run after the dialog on real files: which box the user sees, and that
// the file changes only after the box is gone, and only when it may.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/update_run.h"
#include "platform/fault_hook.h"
#include "platform/text.h"
#include "tests/support/temp_files.h"

namespace {

using platform::FileOp;
using testing_support::fixture;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::TempFolder;

struct Box {
  std::string title;
  std::string text;
  std::string fileWhileShown;  // the file's bytes while the box was up
};

std::filesystem::path watched;
std::vector<Box> boxes;

void recordBox(std::u16string_view title, std::u16string_view text) {
  boxes.push_back({platform::utf16ToUtf8(title), platform::utf16ToUtf8(text),
                   std::filesystem::exists(watched) ? readBytes(watched) : "<missing>"});
}

const std::string kSuccess28 =
    "28 Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the "
    "IDE BEFORE you start this program to make these changes permanent.";
const std::string kWriteProtected =
    "The Preference-File could not be changed: it is write-protected or held open by another "
    "program (such as the IDE).\r\n\r\nNothing was changed.";

class UpdateRun : public ::testing::Test {
 protected:
  void TearDown() override { platform::setFaultHook(nullptr); }

  std::filesystem::path prepare(std::u16string_view name, const std::string& bytes) {
    watched = folder_.write(name, bytes);
    boxes.clear();
    return watched;
  }
  void run(const std::filesystem::path& path) {
    app::updateChosenFile(testing_support::toText(path), recordBox);
  }

  TempFolder folder_;
};

TEST_F(UpdateRun, SuccessBoxComesFirstAndTheFileIsWrittenAfterIt) {
  const std::string original = fixture("merge/realistic.prefs");
  const auto path = prepare(u"PureBasic.prefs", original);
  run(path);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "PureBasic Preference-File Updated");
  EXPECT_EQ(boxes[0].text, kSuccess28);
  EXPECT_EQ(shown(boxes[0].fileWhileShown), shown(original));
  EXPECT_EQ(shown(readBytes(path)), shown(fixture("merge/realistic.expected")));
}

TEST_F(UpdateRun, DamagedListsShowTheirErrorAndLeaveTheFile) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"[Other]\r\nKey = 1\r\n", "No Keywords found.10Maybe wrong Preference-File Version."},
      {"[Indentation]\nNbKeywords = 3\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n"
       "Keyword_1 = EndIf\nBefore_1 = -1\n",
       "Suspicious Data found while trying to read Keyword:11010Maybe wrong Preference-File "
       "Version."},
  };
  for (const auto& c : cases) {
    const auto path = prepare(u"damaged.prefs", c.bytes);
    run(path);
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].title, "ERROR");
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(shown(readBytes(path)), shown(c.bytes));
  }
}

TEST_F(UpdateRun, UnusableChoicesEndSilently) {
  const auto empty = prepare(u"empty.prefs", "");
  std::filesystem::create_directories(folder_.root() / "folder.prefs");
  for (const std::u16string& path :
       {std::u16string(), folder_.pathOf(u"missing.prefs"), folder_.pathOf(u"folder.prefs"),
        testing_support::toText(empty)}) {
    app::updateChosenFile(path, recordBox);
    EXPECT_TRUE(boxes.empty()) << platform::utf16ToUtf8(path);
  }
  EXPECT_EQ(readBytes(empty), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.root() / "missing.prefs"));
}

bool refuseWriting(FileOp op, std::size_t&) {
  return op == FileOp::OpenReadWrite;
}
bool refuseOpening(FileOp op, std::size_t&) {
  return op == FileOp::OpenReadWrite || op == FileOp::OpenRead;
}

TEST_F(UpdateRun, FileThatCannotBeOpenedEndsSilently) {
  const std::string original = fixture("merge/realistic.prefs");
  const auto path = prepare(u"locked.prefs", original);
  platform::setFaultHook(refuseOpening);
  run(path);
  platform::setFaultHook(nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(shown(readBytes(path)), shown(original));
}

TEST_F(UpdateRun, ReadOnlyFileGetsTheWriteProtectedErrorInsteadOfSuccess) {
  const std::string original = fixture("merge/realistic.prefs");
  const auto path = prepare(u"readonly.prefs", original);
  platform::setFaultHook(refuseWriting);
  run(path);
  platform::setFaultHook(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "ERROR");
  EXPECT_EQ(boxes[0].text, kWriteProtected);
  EXPECT_EQ(shown(readBytes(path)), shown(original));
}

TEST_F(UpdateRun, ReadOnlyFileWithDamagedListShowsTheListError) {
  const std::string damaged = "[Indentation]\r\nNbKeywords = 0\r\n";
  const auto path = prepare(u"readonly.prefs", damaged);
  platform::setFaultHook(refuseWriting);
  run(path);
  platform::setFaultHook(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No Keywords found.10Maybe wrong Preference-File Version.");
  EXPECT_EQ(readBytes(path), damaged);
}

int writeCalls = 0;
bool failFirstWrite(FileOp op, std::size_t&) {
  return op == FileOp::Write && ++writeCalls == 1;
}
bool failEveryWrite(FileOp op, std::size_t&) {
  return op == FileOp::Write;
}

TEST_F(UpdateRun, FailedWriteIsReportedAfterTheSuccessBox) {
  const std::string original = fixture("merge/realistic.prefs");
  const struct {
    platform::FaultHook hook;
    std::string text;
    bool unchanged;
  } cases[] = {
      {failFirstWrite, "The Preference-File could not be written.\r\n\r\nIt is unchanged.", true},
      {failEveryWrite,
       "The Preference-File could not be written, and putting its old content back failed "
       "too.\r\n\r\nThe file may be damaged.",
       false},
  };
  for (const auto& c : cases) {
    const auto path = prepare(u"failing.prefs", original);
    writeCalls = 0;
    platform::setFaultHook(c.hook);
    run(path);
    platform::setFaultHook(nullptr);
    ASSERT_EQ(boxes.size(), 2u) << c.text;
    EXPECT_EQ(boxes[0].title, "PureBasic Preference-File Updated");
    EXPECT_EQ(boxes[1].title, "ERROR");
    EXPECT_EQ(boxes[1].text, c.text);
    if (c.unchanged) {
      EXPECT_EQ(shown(readBytes(path)), shown(original));
    }
  }
}

}  // namespace
