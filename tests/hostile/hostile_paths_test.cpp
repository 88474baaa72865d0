// Paths that name no preference file: a folder everywhere, and natively a
// device, a pipe and a dangling link. Each must be refused at once: no
// crash, no wait for a writer, no read of an endless device, and nothing
// created or written there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "platform/text.h"
#include "tests/support/temp_files.h"
#include "tests/support/tool_run.h"
#include "update/update.h"

namespace {

using testing_support::TempFolder;

using testing_support::ToolRun;

// The words the tool says for a folder and for nothing at the path: the
// Windows tool's own, natively the system's.
#ifdef _WIN32
constexpr const char* kFolder = "is a folder";
constexpr const char* kMissing = "no such file";
#else
constexpr const char* kFolder = "Is a directory";
constexpr const char* kMissing = "No such file or directory";
#endif

ToolRun runTool(const std::u16string& path) {
  return testing_support::runTool({path});
}

TEST(HostilePaths, AFolderIsRefused) {
  TempFolder folder;
  std::filesystem::create_directories(folder.root() / "PureBasic.prefs");
  const std::u16string path = folder.pathOf(u"PureBasic.prefs");
  const ToolRun run = runTool(path);
  EXPECT_EQ(run.code, update::kExitBadPath);
  EXPECT_NE(run.err.find(kFolder), std::string::npos) << run.err;

  update::Update store;
  EXPECT_FALSE(update::openFile(store, path));
  update::abandonUpdate(store);
  EXPECT_TRUE(std::filesystem::is_directory(folder.root() / "PureBasic.prefs"));
}

#ifndef _WIN32
// Opens `path` in the store on another thread and waits a bounded time, so
// that a path that blocks shows as a failure, not as a hung test. On a
// timeout `unblock` is called to free the thread.
bool opensWithin(const std::u16string& path, const std::function<void()>& unblock, bool& opened) {
  auto attempt = std::async(std::launch::async, [path] {
    update::Update store;
    const bool result = update::openFile(store, path);
    update::abandonUpdate(store);
    return result;
  });
  if (attempt.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    opened = attempt.get();
    return true;
  }
  unblock();
  opened = attempt.get();
  return false;
}

TEST(HostilePaths, DevicesAreRefusedWithoutReadingThem) {
  for (const std::u16string path : {u"/dev/null", u"/dev/zero", u"/dev/urandom"}) {
    const ToolRun run = runTool(path);
    EXPECT_EQ(run.code, update::kExitBadPath) << run.err;
    bool opened = true;
    EXPECT_TRUE(opensWithin(
        path, [] {}, opened))
        << "open read an endless device";
    EXPECT_FALSE(opened) << "a device is no preference file";
  }
}

TEST(HostilePaths, APipeIsRefusedWithoutWaitingForAWriter) {
  TempFolder folder;
  const std::filesystem::path fifo = folder.root() / "PureBasic.prefs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string path = testing_support::toText(fifo);

  const ToolRun run = runTool(path);
  EXPECT_EQ(run.code, update::kExitBadPath) << run.err;

  bool opened = true;
  int writer = -1;
  const bool returned = opensWithin(
      path,
      [&fifo, &writer] {
        // A writer end releases a reader that blocks in open; it stays open
        // until the store has given up, so that no later attempt blocks.
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      },
      opened);
  if (writer >= 0) {
    ::close(writer);
  }
  EXPECT_TRUE(returned) << "open waited for a writer on a pipe";
  EXPECT_FALSE(opened) << "a pipe is no preference file";
}

TEST(HostilePaths, ADanglingLinkIsRefusedAndNothingIsCreated) {
  TempFolder folder;
  const std::filesystem::path target = folder.root() / "gone.prefs";
  const std::filesystem::path link = folder.root() / "PureBasic.prefs";
  std::filesystem::create_symlink(target, link);
  const std::u16string path = testing_support::toText(link);

  const ToolRun run = runTool(path);
  EXPECT_EQ(run.code, update::kExitBadPath);
  EXPECT_NE(run.err.find(kMissing), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(target)) << "the tool created the link's target";

  update::Update store;
  EXPECT_FALSE(update::openFile(store, path));
  update::abandonUpdate(store);
  EXPECT_FALSE(std::filesystem::exists(target));
}
#endif

#ifdef _WIN32
// Device names reach a device, not a file, whatever folder they are in. The
// tool refuses them before opening anything. The store, asked directly,
// opens NUL as Windows offers it (an empty file that swallows writes) and
// refuses the console; neither waits for input, and a merge finds nothing.
TEST(HostilePaths, WindowsDeviceNamesAreRefused) {
  for (const std::u16string path : {u"NUL", u"CON", u"CONIN$", u"\\\\.\\NUL", u"C:\\NUL"}) {
    const std::string name = platform::utf16ToUtf8(path);
    const ToolRun run = runTool(path);
    EXPECT_EQ(run.code, update::kExitBadPath) << name << ": " << run.err;
    update::Update store;
    if (update::openFile(store, path)) {
      EXPECT_FALSE(document::hasList(document::mergeKeywords(store.document))) << name;
    }
    EXPECT_EQ(update::commitFile(store), update::Outcome::Updated)
        << name << ": no put took effect";
  }
}
#endif

}  // namespace
