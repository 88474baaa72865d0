// The rewrite itself: refused before its first byte when the disk cannot
// take it, never writing what the file already holds, and telling exactly
// what a restore after a failure achieved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "platform/file_io.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::readBytes;
using testing_support::shown;
using testing_support::toText;
using update::Outcome;

// Counts what reached the disk, and plays a full disk or failing calls.
struct DiskPlay {
  // The largest value by default, so the min in the free-space hook leaves the reported figure as
  // it is until a test sets a smaller one.
  std::uint64_t freeBytes = static_cast<std::uint64_t>(-1);
  bool refuseReservation = false;
  int failWriteOnCall = 0;  // 1-based; 0: never
  bool failRestoreWrites = false;
  bool failRestoreFlush = false;
  int writeCalls = 0;
  std::size_t bytesWritten = 0;
  int sizeCalls = 0;
  int flushCalls = 0;
  // Set by the write hook when the chosen call fails. The two restore flags count only from then
  // on, so they never touch the writes before that failure.
  bool failed = false;
};
// The hooks capture nothing and keep their settings and counts here. Removing the hooks does not
// clear it, so a test can still read the counts once the run is over.
DiskPlay play;

// Puts the hooks in place for the calls that follow. They stay until useRealCalls, so what a test
// sets in `play` must be there before the run begins.
void playDisk() {
  testing_support::onFreeSpace(
      [](std::uint64_t& freeBytes) { freeBytes = std::min(freeBytes, play.freeBytes); });
  testing_support::onReserve([] { return play.refuseReservation; });
  testing_support::onWrite([](std::size_t& bytes) {
    ++play.writeCalls;
    // Tested before the chosen call is: the call that first fails is counted by the branch below,
    // and this one refuses every later write, which are the restore's.
    if (play.failed && play.failRestoreWrites) {
      return true;
    }
    if (play.writeCalls == play.failWriteOnCall) {
      play.failed = true;
      return true;
    }
    if (play.writeCalls < play.failWriteOnCall) {
      // A request of 10 bytes becomes 6, and one of 1 stays 1, so some progress is always made.
      // The shortened write makes the writer come back for the rest, which is how a second call
      // comes about even for a single block.
      bytes = bytes / 2 + 1;  // part goes out before the failure
    }
    // Adds the size after any shortening; refused calls have returned before this and add nothing.
    play.bytesWritten += bytes;
    return false;
  });
  testing_support::onSetSize([] {
    ++play.sizeCalls;
    return false;
  });
  testing_support::onFlush([] {
    ++play.flushCalls;
    return play.failed && play.failRestoreFlush;
  });
}

// Gives each test a fresh `play` and a folder of its own. A test that rewrites more than once has
// to reset `play` itself, as the counts would otherwise run on from one case to the next.
class GuardedWrite : public ::testing::Test {
 protected:
  void SetUp() override { play = DiskPlay{}; }
  // Also takes the hooks away when a test ends before its own call to useRealCalls.
  void TearDown() override { testing_support::useRealCalls(); }

  // Writes `before` to the file, holds it open and rewrites it as `after`. The hooks go in only
  // after the file is made and opened, so the counts are those of writeChangedFrom alone. The two
  // texts must differ, because the first difference is used without a check that there is one.
  Outcome rewrite(const std::string& before, const std::string& after) {
    path_ = folder_.write(u"guarded.prefs", before);
    platform::HeldFile file;
    EXPECT_TRUE(platform::openHeldFile(file, toText(path_)).done);
    playDisk();
    const std::string_view pieces[] = {after};
    const Outcome status = update::writeChangedFrom(
        file, before, pieces,
        update::changedBlocks(before, pieces, update::firstDifference(before, pieces).value()));
    testing_support::useRealCalls();
    platform::releaseHeldFile(file);
    return status;
  }

  testing_support::TempFolder folder_;
  std::filesystem::path path_;
};

// For example, lines(2, "v") is "[Global]", "Key0 = v" and "Key1 = v", each ended by CR LF: 30
// bytes. With the same value, a shorter text is the exact beginning of a longer one.
std::string lines(int count, const std::string& value) {
  std::string text = "[Global]\r\n";
  for (int i = 0; i < count; ++i) {
    text += "Key" + std::to_string(i) + " = " + value + "\r\n";
  }
  return text;
}

TEST_F(GuardedWrite, NoRoomForTheGrowthMeansNothingIsWritten) {
  const std::string before = lines(100, "v");
  const std::string after = lines(200, "v");
  struct Case {
    const char* name;
    std::uint64_t freeBytes;
    bool refuseReservation;
  };
  // The growth is Key100 to Key199, 12 bytes each, so 1200 in all, and "a byte short" offers 1199.
  // The last case leaves the free space alone, so that only the reservation can refuse.
  for (const Case& c :
       {Case{"disk full", 0, false}, Case{"a byte short", after.size() - before.size() - 1, false},
        Case{"reservation refused", static_cast<std::uint64_t>(-1), true}}) {
    SCOPED_TRACE(c.name);
    play = DiskPlay{};
    play.freeBytes = c.freeBytes;
    play.refuseReservation = c.refuseReservation;
    EXPECT_EQ(rewrite(before, after), Outcome::NoSpace);
    // None of the counts can be negative, so a sum of 0 means that each is 0.
    EXPECT_EQ(play.writeCalls + play.sizeCalls + play.flushCalls, 0);
    EXPECT_EQ(readBytes(path_), before);
  }
}

TEST_F(GuardedWrite, ARewriteInPlaceThatDoesNotGrowNeedsNoFreeSpace) {
  const std::string before = lines(100, "long value");
  const std::string after = lines(100, "short");
  {
    // A trial file in the same folder tells what the file system does. It is released before
    // rewrite() writes and opens the same name again.
    path_ = folder_.write(u"guarded.prefs", before);
    platform::HeldFile file;
    platform::openHeldFile(file, toText(path_));
    platform::DiskSpace space;
    const bool known = platform::diskSpaceOf(file.handle, space);
    platform::releaseHeldFile(file);
    if (known && space.copyOnWrite) {
      // Under Wine, for one: every file system looks like NTFS there.
      GTEST_SKIP() << "the folder's file system is not known to overwrite in place";
    }
  }
  play.freeBytes = 0;
  EXPECT_EQ(rewrite(before, after), Outcome::Updated);
  EXPECT_EQ(readBytes(path_), after);
}

TEST_F(GuardedWrite, OnlyPiecesThatDifferAreWritten) {
  // A 1 MB file in which one value in the middle changes, same length.
  const std::string before = lines(40000, "value");
  std::string after = before;
  const std::size_t middle = after.find("Key20000 = value");
  ASSERT_NE(middle, std::string::npos);
  // "Key20000 = " is 11 characters long, so this replaces just the five letters of the value and
  // the size stays the same.
  after.replace(middle + 11, 5, "VALUE");
  EXPECT_EQ(rewrite(before, after), Outcome::Updated);
  EXPECT_LE(play.bytesWritten, 4096u);
  EXPECT_EQ(play.sizeCalls, 0);
  EXPECT_EQ(shown(readBytes(path_)), shown(after));
}

TEST_F(GuardedWrite, ARestoreSaysExactlyWhatItAchieved) {
  const std::string before = lines(3000, "v");
  // Each value gets longer and more lines follow, so the rewrite both changes existing bytes and
  // grows the file.
  const std::string after = lines(3000, "changed") + lines(10, "more");
  struct Case {
    const char* name;
    bool failRestoreWrites;
    bool failRestoreFlush;
    Outcome expected;
    bool bytesBack;
    // With 2, the first write has already put part of the new text in the file when the second
    // fails, so there is something to restore. With 1, nothing has gone out yet.
    int failOnCall = 2;
  };
  for (const Case& c : {Case{"back and flushed", false, false, Outcome::WriteFailed, true},
                        Case{"back but not flushed", false, true, Outcome::RestoreUnflushed, true},
                        Case{"not back", true, false, Outcome::RestoreFailed, false},
                        // The first write failed whole, so the restore's failing steps had
                        // nothing to put back: the file itself says it is unchanged.
                        Case{"restore steps failed, nothing had changed", true, false,
                             Outcome::WriteFailed, true, 1}}) {
    SCOPED_TRACE(c.name);
    play = DiskPlay{};
    play.failWriteOnCall = c.failOnCall;
    play.failRestoreWrites = c.failRestoreWrites;
    play.failRestoreFlush = c.failRestoreFlush;
    EXPECT_EQ(rewrite(before, after), c.expected);
    // Compared both ways: where the restore is made to fail, the file must really differ from the
    // original, or the case would prove nothing.
    EXPECT_EQ(readBytes(path_) == before, c.bytesBack);
  }
}

TEST_F(GuardedWrite, TheToolSaysThereIsNotEnoughFreeSpace) {
  const auto path =
      folder_.write(u"PureBasic.prefs", testing_support::fixture("merge/realistic.prefs"));
  // Taken before the run, so that the comparison at the end also catches a write that put back the
  // same bytes.
  const auto modified = std::filesystem::last_write_time(path);
  play.freeBytes = 0;
  playDisk();
  std::string out;
  std::string err;
  const int code = cli::runCommandLine({toText(path)}, out, err);
  testing_support::useRealCalls();
  EXPECT_EQ(code, update::kExitNotWritten);
  EXPECT_NE(err.find("not enough free space"), std::string::npos) << err;
  EXPECT_EQ(play.writeCalls, 0);
  EXPECT_EQ(readBytes(path), testing_support::fixture("merge/realistic.prefs"));
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

#ifndef _WIN32
// st_blocks counts units of 512 bytes here, and only those allocated, so a hole adds nothing to
// it. The result is -1 when stat fails.
std::int64_t bytesOnDisk(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_blocks) * 512 : -1;
}

// A keyword list, then a value that is a 64 MiB hole. The update shifts
// the hole by the bytes it adds, but zeros moved onto zeros are no change:
// the hole stays a hole.
TEST(SparseFile, KeepsItsHolesThroughAnUpdate) {
  testing_support::TempFolder folder;
  const std::string head = testing_support::fixture("merge/realistic.prefs") + "[Big]\r\nHole = ";
  const auto path = folder.write(u"sparse.prefs", head);
  constexpr std::int64_t kHole = 64 << 20;
  // Extending the file by truncate makes the new part read as zeros without writing them, which
  // leaves a hole where the file system supports it.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size()) + kHole), 0);
  const std::int64_t before = bytesOnDisk(path);
  if (before >= kHole / 2) {
    GTEST_SKIP() << "this file system does not keep holes (" << before << " bytes on disk)";
  }
  std::string out;
  std::string err;
  ASSERT_EQ(cli::runCommandLine({toText(path)}, out, err), update::kExitUpdated) << err;
  const std::int64_t after = bytesOnDisk(path);
  // The 256 KiB allowed covers the added text and the blocks around it; filling in the 64 MiB hole
  // would go far past that.
  EXPECT_LT(after, before + (256 << 10)) << "before " << before << ", after " << after;
  const std::string bytes = readBytes(path);
  EXPECT_NE(bytes.find("NbKeywords = "), std::string::npos);
  EXPECT_EQ(bytes.size(), testing_support::fixture("merge/realistic.expected").size() +
                              std::string("[Big]\r\nHole = ").size() + kHole + 2);
}
#endif

}  // namespace
