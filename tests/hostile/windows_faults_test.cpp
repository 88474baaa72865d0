// Faults on the real Windows file API (run under Wine in the Windows
// build): a file another program holds open for writing, the read-only
// attribute, long and non-ASCII paths, and a write that breaks off. The
// original bytes must survive every failure, and the failure be reported.
#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "platform/text.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/table_counts.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::readBytes;
using testing_support::TempFolder;

const std::string kList =
    "[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = If\r\nBefore_0 = 0\r\nAfter_0 = 1\r\n";

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

ToolRun runTool(const std::filesystem::path& path) {
  ToolRun run;
  run.code = cli::runCommandLine({testing_support::toText(path)}, run.out, run.err);
  return run;
}

// The open attempts the store makes, seen at its CreateFileW without
// failing any of them.
enum class Open { Read, ReadWrite };
std::vector<Open> attempts;
void recordOpens() {
  testing_support::onOpen([](bool readWrite) {
    attempts.push_back(readWrite ? Open::ReadWrite : Open::Read);
    return false;
  });
}

class WindowsFaults : public ::testing::Test {
 protected:
  void TearDown() override { testing_support::useRealCalls(); }
  TempFolder folder_;
};

// What the IDE does while it runs: it holds the file open for writing.
// That is a hold: the read-write open is asked again for all of the wait,
// and only then is the file read, sharing writes (the only way the holder
// admits), naming the hold.
TEST_F(WindowsFaults, FileHeldForWritingIsWaitedForThenReadOnlyAndStaysUnchanged) {
  const auto path = folder_.write(u"PureBasic.prefs", kList);
  const HANDLE holder = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  attempts.clear();
  recordOpens();
  update::Update store;
  const bool opened = update::openFile(store, testing_support::toText(path));
  testing_support::useRealCalls();
  EXPECT_TRUE(opened);
  EXPECT_EQ(store.report.outcome, update::Outcome::ReadOnly);
  EXPECT_EQ(store.report.code, ERROR_SHARING_VIOLATION) << "the hold is not named";
  ASSERT_GE(attempts.size(), 4u);
  EXPECT_EQ(std::vector<Open>(attempts.end() - 2, attempts.end()),
            (std::vector<Open>{Open::Read, Open::Read}))
      << "reading sharing reads fails, reading sharing writes works";
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), Open::ReadWrite),
            static_cast<std::ptrdiff_t>(attempts.size() - 2))
      << "nothing but the read-write open until the wait ran out";
  EXPECT_TRUE(!update::isReadWrite(store));
  EXPECT_TRUE(document::listIsSound(document::mergeKeywords(store.document)));
  EXPECT_EQ(update::commitFile(store), update::Outcome::WriteFailed);
  EXPECT_EQ(readBytes(path), kList);

  const ToolRun run = runTool(path);
  EXPECT_EQ(run.code, update::kExitNotWritten);
  EXPECT_NE(run.err.find("another program"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  CloseHandle(holder);
  EXPECT_EQ(readBytes(path), kList) << "original preserved";
}

// Windows refuses write access to a read-only file, so the store opens it
// read-only and the tool exits 3. Wine keeps the attribute as the Unix
// write bits (r--r--r--); as root those stop nothing, the read-write open
// succeeds and the file is simply updated. Either way the outcome is
// reported truthfully and nothing is half written.
TEST_F(WindowsFaults, ReadOnlyAttributeIsRefusedOrTheWriteIsWhole) {
  const auto path = folder_.write(u"PureBasic.prefs", kList);
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_NE(GetFileAttributesW(path.wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  const HANDLE probe =
      CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool writable = probe != INVALID_HANDLE_VALUE;
  if (writable) {
    CloseHandle(probe);
  }
  const ToolRun run = runTool(path);
  const std::string after = readBytes(path);
  SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  if (writable) {
    EXPECT_EQ(run.code, update::kExitUpdated) << run.err;
    EXPECT_NE(after.find(testing_support::countLineAfterMerge(1)), std::string::npos);
  } else {
    EXPECT_EQ(run.code, update::kExitNotWritten);
    EXPECT_NE(run.err.find("write-protected"), std::string::npos) << run.err;
    EXPECT_EQ(after, kList) << "original preserved";
  }
  RecordProperty("read_only_attribute_stops_writes", writable ? "no" : "yes");
}

// A write that breaks off half way: the first call lets half the bytes
// out, the next fails.
int writeCalls = 0;
bool breakOffHalfWay(std::size_t& bytes) {
  ++writeCalls;
  if (writeCalls == 1) {
    bytes /= 2;
    return false;
  }
  return writeCalls == 2;
}

void expectUpdatedThenSurvivesBrokenWrite(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "PureBasic.prefs";
  testing_support::writeBytes(path, kList);
  ASSERT_EQ(readBytes(path), kList) << "could not make the file in " << folder.string();

  writeCalls = 0;
  testing_support::onWrite(breakOffHalfWay);
  const ToolRun broken = runTool(path);
  testing_support::useRealCalls();
  EXPECT_EQ(broken.code, update::kExitNotWritten);
  EXPECT_NE(broken.err.find("could not be written; nothing was changed"), std::string::npos)
      << broken.err;
  EXPECT_EQ(readBytes(path), kList) << "original preserved";

  const ToolRun run = runTool(path);
  EXPECT_EQ(run.code, update::kExitUpdated) << run.err;
  EXPECT_NE(
      readBytes(path).find("\r\n" + testing_support::countLineAfterMerge(1) + "Keyword_0 = If\r\n"),
      std::string::npos);
}

TEST_F(WindowsFaults, WriteBreakingOffPartWayLeavesTheOriginal) {
  expectUpdatedThenSurvivesBrokenWrite(folder_.root() / "plain");
}

TEST_F(WindowsFaults, PathOfMoreThan200CharactersInNestedFolders) {
  std::filesystem::path folder = folder_.root();
  for (int depth = 0; folder.wstring().size() < 215; ++depth) {
    folder /= std::wstring(30, static_cast<wchar_t>(L'a' + depth));
  }
  ASSERT_GT((folder / "PureBasic.prefs").wstring().size(), 200u);
  ASSERT_LT((folder / "PureBasic.prefs").wstring().size(), 260u);
  expectUpdatedThenSurvivesBrokenWrite(folder);
}

TEST_F(WindowsFaults, FolderWithNonAsciiName) {
  expectUpdatedThenSurvivesBrokenWrite(
      folder_.root() / std::filesystem::path(u"\u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C"));
}

// Beyond MAX_PATH the tool either reaches the file (Wine does, and so does
// Windows for programs that may use long paths) and updates it whole, or
// says the name is too long and leaves it; never "no such file".
TEST_F(WindowsFaults, PathBeyondMaxPathIsUpdatedOrReportedAsTooLong) {
  std::filesystem::path folder = folder_.root();
  for (int depth = 0; folder.wstring().size() < 300; ++depth) {
    folder /= std::wstring(40, static_cast<wchar_t>(L'a' + depth));
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path path = folder / "PureBasic.prefs";
  testing_support::writeBytes(path, kList);
  if (readBytes(path) != kList) {
    GTEST_SKIP() << "this system cannot make a file at a path of " << path.wstring().size()
                 << " characters";
  }
  const ToolRun run = runTool(path);
  if (run.code == update::kExitUpdated) {
    EXPECT_NE(readBytes(path).find("\r\n" + testing_support::countLineAfterMerge(1)),
              std::string::npos);
  } else {
    EXPECT_EQ(run.code, update::kExitBadPath);
    EXPECT_NE(
        run.err.find(platform::utf16ToUtf8(platform::systemErrorText(ERROR_FILENAME_EXCED_RANGE))),
        std::string::npos)
        << run.err;
    EXPECT_EQ(readBytes(path), kList) << "original preserved";
  }
  RecordProperty("path_beyond_max_path", run.code == update::kExitUpdated ? "updated" : "too long");
}

}  // namespace
#endif
