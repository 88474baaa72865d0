// The run after the dialog on real files: which boxes the user sees, and
// that the file changes only after the box is gone, and only when it may.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "document/keywords.h"
#include "gui/update_run.h"
#include "platform/text.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::fixture;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::TempFolder;

struct Box {
  std::string title;
  std::string text;
};

// recordBox takes no context argument, so what it reads and fills lives in these globals. A test
// has to clear the lists before a run, and set the path before a box can come up.
std::filesystem::path watched;
std::vector<Box> boxes;
std::vector<std::string> fileWhileShown;  // the file's bytes while each box was up

// Takes the place of the message box and returns at once, as if the user had dismissed it. The
// file is read at that moment, which lets the test tell a write before the box from one after it.
void recordBox(std::u16string_view title, std::u16string_view text) {
  boxes.push_back({platform::utf16ToUtf8(title), platform::utf16ToUtf8(text)});
  fileWhileShown.push_back(std::filesystem::exists(watched) ? readBytes(watched) : "<missing>");
}

const std::string kUpdatedTitle = "PureBasic Preference-File Updated";
// A list that lacks the whole table gains all of it.
const std::string kSuccessAll =
    std::to_string(document::builtinKeywords().size()) +
    " Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the "
    "IDE BEFORE you start this program to make these changes permanent.";
const std::string kSuccess0 =
    "0 Indentation-Keys have been added to your Preference-File.\r\n\r\nYou have to close the "
    "IDE BEFORE you start this program to make these changes permanent.";
const std::string kWriteProtected =
    "The Preference-File could not be changed: it is write-protected or held open by another "
    "program (such as the IDE).\r\n\r\nNothing was changed.";
const std::string kNoKeywords = "No Keywords found.10Maybe wrong Preference-File Version.";

// Counts the writes seen by the staged faults below. It must be back at 0 before a run, or the
// "first" write would already be past.
int writeCalls = 0;
void failFirstWrite() {
  // True from the hook makes that write fail. The later ones succeed, so the old bytes can be put
  // back and the box may say that nothing was changed.
  testing_support::onWrite([](std::size_t&) { return ++writeCalls == 1; });
}
// Half of the first write goes out, then no write succeeds: the file is
// changed and nothing can put it back.
void halfAWriteThenNoMore() {
  testing_support::onWrite([](std::size_t& bytes) {
    if (++writeCalls == 1) {
      // The hook gets the byte count by reference: halved here and let through, it leaves the file
      // partly rewritten.
      bytes /= 2;
      return false;
    }
    return true;
  });
}

// What the file must hold once the run is over.
enum class After { Unchanged, Expected, Any };

// One run: the content the file starts with, the fault staged, the boxes expected in their order,
// and the file afterwards.
struct RunCase {
  const char* name;
  std::string content;
  void (*fault)();  // staged for the run; null: none
  std::vector<Box> boxes;
  After after;
  std::string expected;  // After::Expected
};

// Built when the test runs, because the fixtures are read from files and the titles and texts are
// strings made at start-up.
std::vector<RunCase> cases() {
  const std::string realistic = fixture("merge/realistic.prefs");
  const std::string updated = fixture("merge/realistic.expected");
  return {
      {"success: the box first, the file written after it",
       realistic,
       nullptr,
       {{kUpdatedTitle, kSuccessAll}},
       After::Expected,
       updated},
      {"already up to date: 0 added, nothing to write",
       updated,
       nullptr,
       {{kUpdatedTitle, kSuccess0}},
       After::Unchanged,
       ""},
      {"no keyword list",
       "[Other]\r\nKey = 1\r\n",
       nullptr,
       {{"ERROR", kNoKeywords}},
       After::Unchanged,
       ""},
      {"damaged keyword list",
       "[Indentation]\nNbKeywords = 3\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n"
       "Keyword_1 = EndIf\nBefore_1 = -1\n",
       nullptr,
       {{"ERROR",
         "Suspicious Data found while trying to read Keyword:11010Maybe wrong Preference-File "
         "Version."}},
       After::Unchanged,
       ""},
      {"cannot be opened: no word",
       realistic,
       testing_support::refuseOpening,
       {},
       After::Unchanged,
       ""},
      // Telling the user the keys were added would be a lie.
      {"read-only: the write-protected error instead of success",
       realistic,
       testing_support::refuseReadWrite,
       {{"ERROR", kWriteProtected}},
       After::Unchanged,
       ""},
      {"read-only with a damaged list: the list's error",
       "[Indentation]\r\nNbKeywords = 0\r\n",
       testing_support::refuseReadWrite,
       {{"ERROR", kNoKeywords}},
       After::Unchanged,
       ""},
      {"write fails: reported after the success box",
       realistic,
       failFirstWrite,
       {{kUpdatedTitle, kSuccessAll},
        {"ERROR", "The Preference-File could not be written.\r\n\r\nNothing was changed."}},
       After::Unchanged,
       ""},
      {"restore fails too",
       realistic,
       halfAWriteThenNoMore,
       {{kUpdatedTitle, kSuccessAll},
        {"ERROR",
         "The Preference-File could not be written, and putting its old content back failed "
         "too.\r\n\r\nThe file may be damaged."}},
       After::Any,
       ""},
  };
}

// A case gets a folder of its own, so no file left by an earlier one can affect it.
TEST(UpdateRun, BoxesAndTheFile) {
  for (const RunCase& c : cases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    watched = folder.write(u"PureBasic.prefs", c.content);
    boxes.clear();
    fileWhileShown.clear();
    writeCalls = 0;
    {
      // The inner block ends the staged fault before the file is read back for the final
      // comparison.
      const testing_support::ScopedFault fault(c.fault);
      gui::updateChosenFile(testing_support::toText(watched), recordBox);
    }
    // An ASSERT, since the loop below uses one index for both lists and would run past the end of
    // the shorter one.
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].title, c.boxes[i].title) << i;
      EXPECT_EQ(boxes[i].text, c.boxes[i].text) << i;
    }
    // Empty when no box came up, as when the file cannot be opened. Just the first box is checked,
    // because by the second one the write has been tried and the bytes may differ.
    if (!fileWhileShown.empty()) {
      EXPECT_EQ(shown(fileWhileShown[0]), shown(c.content)) << "written before the first box";
    }
    const std::string after = readBytes(watched);
    if (c.after == After::Unchanged) {
      EXPECT_EQ(shown(after), shown(c.content));
    } else if (c.after == After::Expected) {
      EXPECT_EQ(shown(after), shown(c.expected));
    }
  }
}

TEST(UpdateRun, UnusableChoicesEndSilently) {
  TempFolder folder;
  const auto empty = folder.write(u"empty.prefs", "");
  // A folder with the ending of a preference file: the name alone does not give it away.
  std::filesystem::create_directories(folder.root() / "folder.prefs");
  boxes.clear();
  for (const std::u16string& path :
       {std::u16string(), folder.pathOf(u"missing.prefs"), folder.pathOf(u"folder.prefs"),
        testing_support::toText(empty)}) {
    gui::updateChosenFile(path, recordBox);
    // The list is not cleared between the paths, so a box from an earlier path would fail the
    // later ones too.
    EXPECT_TRUE(boxes.empty()) << platform::utf16ToUtf8(path);
  }
  // Silence is not enough: the run must neither put keywords into the empty file nor create the
  // missing one.
  EXPECT_EQ(readBytes(empty), "");
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "missing.prefs"));
}

}  // namespace
