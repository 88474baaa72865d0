// Another program at the exact moments of a rewrite: the rewrite lock just
// taken, the path just checked, the bytes to replace just checked, the
// blocks below the old end written with the growth next, the new bytes
// written with the cut next, and the flush done. It appends, changes the
// bytes the tool changes, or swaps the path for another file by rename,
// symbolic link or hard link; with the tool's write lease possible, and
// with it refused (another descriptor has the file open). An appended line
// is always kept: behind the update (exit 0) or behind the original with
// nothing written (exit 3). Otherwise the tool may exit 0 only when the
// file at the path holds the full update and the other program's change
// was kept or never overwritten; else exit 3, saying another program was
// at work, and either nothing of the update is in the file or all of it
// is, with the change done on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "cli/command_line_tool.h"
#include "platform/file_io.h"
#include "platform/system_calls.h"
#include "tests/support/other_program.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::appendGroup;
using testing_support::kAppendedGroup;

using testing_support::readBytes;
using testing_support::shown;
using testing_support::toText;

std::string original() {
  return testing_support::fixture("merge/realistic.prefs");
}
std::string fullUpdate() {
  return testing_support::fixture("merge/realistic.expected");
}

const std::string kElsewhere = "[Elsewhere]\r\nKey = 1\r\n";

// Overwrites, keeping the size, the bytes where the tool's change begins
// (the "Indentation" group's count).
bool changeTheSameBytes(const std::filesystem::path& path) {
  return testing_support::overwriteKeepingSize(path, original().find("NbKeywords"));
}

// Another file takes the path: a new file renamed over it, or a link to a
// file beside it renamed over it.
enum class Swap { Rename, Symlink, HardLink };
bool swapPath(const std::filesystem::path& path, Swap how) {
  const std::filesystem::path other = path.parent_path() / "elsewhere.prefs";
  const std::filesystem::path fresh = path.parent_path() / "fresh.prefs";
  testing_support::writeBytes(how == Swap::Rename ? fresh : other, kElsewhere);
  std::error_code error;
  if (how == Swap::Symlink) {
    std::filesystem::create_symlink(other, fresh, error);
  } else if (how == Swap::HardLink) {
    std::filesystem::create_hard_link(other, fresh, error);
  }
  if (!error) {
    std::filesystem::rename(fresh, path, error);
  }
  return !error;
}

// What the deed does to the file the tool writes: adds to its end, changes
// its bytes in place, or takes its path away.
enum class DeedKind { Appends, ChangesInPlace, TakesThePath };
struct Deed {
  const char* name;
  std::function<bool(const std::filesystem::path&)> act;
  DeedKind kind;
};
const Deed kDeeds[] = {
    {"appends", appendGroup, DeedKind::Appends},
    {"changes the same bytes", changeTheSameBytes, DeedKind::ChangesInPlace},
    {"renames another file over the path", [](const auto& p) { return swapPath(p, Swap::Rename); },
     DeedKind::TakesThePath},
    {"puts a symbolic link at the path", [](const auto& p) { return swapPath(p, Swap::Symlink); },
     DeedKind::TakesThePath},
    {"puts a hard link at the path", [](const auto& p) { return swapPath(p, Swap::HardLink); },
     DeedKind::TakesThePath},
};

// What the file at the path holds after `deed` on a file holding `bytes`,
// done in a folder of its own; nothing when it is gone.
std::optional<std::string> afterDeed(const Deed& deed, const std::string& bytes) {
  testing_support::TempFolder scratch;
  const auto path = scratch.write(u"PureBasic.prefs", bytes);
  if (!deed.act(path) || !std::filesystem::exists(path)) {
    return std::nullopt;
  }
  return readBytes(path);
}

const Deed* acting = nullptr;
std::filesystem::path actingOn;
platform::Moment actingAt = platform::Moment::RewriteLocked;
bool acted = false;
testing_support::OtherProgram other;

void playAtTheMoment(platform::Moment moment) {
  if (moment == actingAt && !acted) {
    acted = true;
    other = testing_support::startOther([] { return acting->act(actingOn); },
                                        std::chrono::milliseconds(300));
  }
}

struct Moment {
  const char* name;
  platform::Moment at;
};
const Moment kMoments[] = {{"the lock just taken", platform::Moment::RewriteLocked},
                           {"the path just checked", platform::Moment::PathChecked},
                           {"the bytes to replace just checked", platform::Moment::BytesChecked},
                           {"the blocks below the old end written", platform::Moment::BelowOldEnd},
                           {"written, the cut next", platform::Moment::BeforeCut},
                           {"flushed", platform::Moment::Flushed}};

class AtAnExactMoment : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { testing_support::useRealCalls(); }
};

TEST_P(AtAnExactMoment, NoSuccessUnlessTheUpdateIsAtThePathAndNothingOfTheOtherIsLost) {
  const bool leaseRefused = GetParam();
  for (const Moment& moment : kMoments) {
    for (const Deed& deed : kDeeds) {
      SCOPED_TRACE(std::string(moment.name) + ", another program " + deed.name);
      testing_support::TempFolder folder;
      const auto path = folder.write(u"PureBasic.prefs", original());
      // An open descriptor elsewhere makes the kernel refuse the lease.
      const int reader = leaseRefused ? ::open(path.c_str(), O_RDONLY) : -1;
      acting = &deed;
      actingOn = path;
      actingAt = moment.at;
      acted = false;
      platform::systemCalls.pauseAt = playAtTheMoment;
      std::string out;
      std::string err;
      const int code = cli::runCommandLine({toText(path)}, out, err);
      testing_support::useRealCalls();
      if (reader >= 0) {
        ::close(reader);
      }
      ASSERT_TRUE(acted) << "the moment never came";
      const bool waited = !other.done;
      const bool succeeded = testing_support::finishOther(other);
      ASSERT_TRUE(succeeded) << "the other program could not do its deed";
      const std::optional<std::string> now =
          std::filesystem::exists(path) ? std::optional(readBytes(path)) : std::nullopt;
      if (deed.kind == DeedKind::Appends) {
        // At any moment: the update and then the line, or nothing written.
        EXPECT_EQ(testing_support::appendedOutcomeProblem(code, err, now.value_or("(gone)"),
                                                          original(), fullUpdate()),
                  "");
        continue;
      }
      ASSERT_TRUE(code == update::kExitUpdated || code == update::kExitNotWritten) << code << err;
      if (code == update::kExitUpdated) {
        if (!waited && moment.at == platform::Moment::BytesChecked &&
            deed.kind == DeedKind::ChangesInPlace) {
          // Changed after the last look, before their write: written over,
          // the one window an in-place rewrite keeps (docs/reliability.md).
          EXPECT_EQ(shown(now.value_or("(gone)")), shown(fullUpdate()));
          continue;
        }
        // Only where the other program's open waited for the rewrite: the
        // update stood, and its deed was done on it afterwards.
        EXPECT_TRUE(waited) << "success while another program changed the file: "
                            << shown(now.value_or("(gone)"));
        EXPECT_EQ(shown(now.value_or("(gone)")),
                  shown(afterDeed(deed, fullUpdate()).value_or("(gone)")));
        continue;
      }
      EXPECT_NE(err.find("another program"), std::string::npos) << err;
      if (err.find("nothing was written") != std::string::npos) {
        // Nothing of the tool's reached the file at the path.
        EXPECT_EQ(shown(now.value_or("(gone)")),
                  shown(afterDeed(deed, original()).value_or("(gone)")));
      } else if (deed.kind == DeedKind::ChangesInPlace) {
        // "check the file": the whole update is in, the change done on it.
        EXPECT_EQ(shown(now.value_or("(gone)")),
                  shown(afterDeed(deed, fullUpdate()).value_or("(gone)")));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lease, AtAnExactMoment, ::testing::Values(false, true),
                         [](const auto& refused) {
                           return std::string(refused.param ? "RefusedByAnOpenReader" : "Possible");
                         });

// A reader holds the rewrite byte (as a second instance does while it
// reads the file whole) and another program appends a line meanwhile:
// when the tool has the byte at last, the line is kept, by exit 3 with
// nothing written or by an update that includes it.
TEST(AReaderHoldsTheRewriteByte, AndAnotherProgramAppendsTheLineIsKept) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(platform::kWriteLockOffset);
    range.l_len = 1;
    const char taken = ::fcntl(descriptor, F_OFD_SETLK, &range) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    ::usleep(100000);
    appendGroup(path);
    ::usleep(200000);
    ::_exit(0);  // the lock goes with the descriptor
  }
  char taken = 'n';
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  std::string out;
  std::string err;
  const int code = cli::runCommandLine({toText(path)}, out, err);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::string now = readBytes(path);
  if (code == update::kExitUpdated) {
    EXPECT_EQ(shown(now), shown(fullUpdate() + kAppendedGroup));
  } else {
    EXPECT_EQ(code, update::kExitNotWritten) << err;
    EXPECT_EQ(shown(now), shown(original() + kAppendedGroup));
    EXPECT_NE(err.find("another program"), std::string::npos) << err;
  }
}

// A reader that holds the rewrite byte for longer than the tool waits:
// the tool writes nothing and says the file is held, exit 3.
TEST(AReaderHoldsTheRewriteByte, LongerThanTheToolWaitsNothingIsWritten) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(platform::kWriteLockOffset);
    range.l_len = 1;
    const char taken = ::fcntl(descriptor, F_OFD_SETLK, &range) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char taken = 'n';
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  std::string out;
  std::string err;
  const auto start = std::chrono::steady_clock::now();
  const int code = cli::runCommandLine({toText(path)}, out, err);
  const auto waited = std::chrono::steady_clock::now() - start;
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const int end : {ready[0], ready[1], release[0], release[1]}) {
    ::close(end);
  }
  EXPECT_EQ(code, update::kExitNotWritten) << err;
  EXPECT_NE(err.find("is held by another program, which has kept it for more than 10 seconds; "
                     "nothing was changed"),
            std::string::npos)
      << err;
  EXPECT_GE(waited, std::chrono::seconds(platform::kWaitSeconds));
  EXPECT_EQ(shown(readBytes(path)), shown(original()));
}

}  // namespace
