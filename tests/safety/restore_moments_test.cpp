// A failed write's restore while another program appends to the file:
// as the write fails (the restore next), once the restore has written the
// old bytes back (its look at the size and its cut next), or both. Each
// way the write can fail gives the restore another road: a write below
// the old end (only bytes in place to put back), the growth's first write
// (the same), the flush after the growth (the growth's bytes to take out
// again), the flush after the growth landed behind a line appended before
// it (that line to move down again), the flush after the cut (the cut
// tail to put back). A reader holds the file open, so the kernel grants no
// lease that would keep the other program out. Every run must end with
// exit 3 "could not be written; nothing was changed" and the original
// followed by every line appended, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/command_line_tool.h"
#include "platform/system_calls.h"
#include "tests/support/other_program.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using platform::Moment;
using testing_support::appendGroup;
using testing_support::kAppendedGroup;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::toText;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Two updates of one file: one that grows it, one that cuts it (its two
// padded lines put back in normal form).
struct Update {
  const char* name;
  std::string original;
  std::string update;
  bool grows;
};
Update growing() {
  return {"grows", testing_support::fixture("merge/realistic.prefs"),
          testing_support::fixture("merge/realistic.expected"), true};
}
Update shrinking() {
  const std::string update = testing_support::fixture("merge/realistic.expected");
  return {"shrinks",
          replaced(replaced(update, "Before_0 = 0\r\n", "Before_0        =          0\r\n"),
                   "After_0 = 1\r\n", "After_0             =             1      \r\n"),
          update, false};
}

enum class Fails { WriteBelowOldEnd, GrowthWrite, Flush, FlushAfterALineBeforeTheGrowth };

struct Play {
  Fails fails = Fails::Flush;
  bool appendAtFailure = false;
  bool appendAtRestore = false;
  std::filesystem::path path;
  bool belowOldEndWritten = false;
  bool failed = false;
  bool restored = false;
  int appended = 0;
};
Play play;

void appendNow() {
  if (appendGroup(play.path)) {
    ++play.appended;
  }
}

bool failOnce() {
  if (play.failed) {
    return false;
  }
  play.failed = true;
  if (play.appendAtFailure) {
    appendNow();
  }
  return true;
}

bool failTheWrite(std::size_t&) {
  return (play.fails == Fails::WriteBelowOldEnd ||
          (play.fails == Fails::GrowthWrite && play.belowOldEndWritten)) &&
         failOnce();
}

bool failTheFlush() {
  return (play.fails == Fails::Flush || play.fails == Fails::FlushAfterALineBeforeTheGrowth) &&
         failOnce();
}

void playAtMoments(Moment moment) {
  if (moment == Moment::BelowOldEnd) {
    play.belowOldEndWritten = true;
    if (play.fails == Fails::FlushAfterALineBeforeTheGrowth) {
      appendNow();
    }
  } else if (moment == Moment::RestoreWritten) {
    play.restored = true;
    if (play.appendAtRestore) {
      appendNow();
    }
  }
}

struct Failure {
  const char* name;
  Fails fails;
  bool forGrowing;
  bool forShrinking;
};
const Failure kFailures[] = {
    {"a write below the old end fails", Fails::WriteBelowOldEnd, true, true},
    {"the growth's first write fails", Fails::GrowthWrite, true, false},
    {"the flush fails", Fails::Flush, true, true},
    {"the flush fails, the growth behind a line appended before it",
     Fails::FlushAfterALineBeforeTheGrowth, true, false},
};

struct Appender {
  const char* name;
  bool atFailure;
  bool atRestore;
};
const Appender kAppenders[] = {
    {"appends as the write fails", true, false},
    {"appends once the old bytes are written back", false, true},
    {"appends at both", true, true},
};

class RestoreMoments : public ::testing::Test {
 protected:
  void TearDown() override { testing_support::useRealCalls(); }
};

TEST_F(RestoreMoments, EveryLineAnotherProgramAppendsIsKept) {
  for (const Update& update : {growing(), shrinking()}) {
    ASSERT_NE(update.original, update.update);
    for (const Failure& failure : kFailures) {
      if (!(update.grows ? failure.forGrowing : failure.forShrinking)) {
        continue;
      }
      for (const Appender& appender : kAppenders) {
        SCOPED_TRACE(std::string(update.name) + ", " + failure.name + ", another program " +
                     appender.name);
        testing_support::TempFolder folder;
        const auto path = folder.write(u"PureBasic.prefs", update.original);
        // An open descriptor elsewhere makes the kernel refuse the lease.
        const int reader = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        play = Play{};
        play.fails = failure.fails;
        play.appendAtFailure = appender.atFailure;
        play.appendAtRestore = appender.atRestore;
        play.path = path;
        testing_support::onWrite(failTheWrite);
        testing_support::onFlush(failTheFlush);
        platform::systemCalls.pauseAt = playAtMoments;
        std::string out;
        std::string err;
        const int code = cli::runCommandLine({toText(path)}, out, err);
        testing_support::useRealCalls();
        ::close(reader);
        ASSERT_TRUE(play.failed) << "the write never failed";
        ASSERT_TRUE(play.restored) << "the restore never wrote the old bytes back";
        EXPECT_EQ(code, update::kExitNotWritten) << err;
        EXPECT_NE(err.find("could not be written; nothing was changed"), std::string::npos) << err;
        std::string expected = update.original;
        for (int i = 0; i < play.appended; ++i) {
          expected += kAppendedGroup;
        }
        EXPECT_EQ(play.appended, (failure.fails == Fails::FlushAfterALineBeforeTheGrowth) +
                                     appender.atFailure + appender.atRestore);
        EXPECT_EQ(shown(readBytes(path)), shown(expected));
      }
    }
  }
}

}  // namespace
