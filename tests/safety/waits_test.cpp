// Another program that holds the file, and the tool's one wait: natively a
// program holding a write lease on it, on Windows one holding it open with
// no sharing at all. The tool waits at most the run's one wait by the
// clock, saying once that it waits, goes ahead when the holder lets go in time (here: at the tool's
// second round of attempts, played at its open, so no timing decides it), else ends exit 3
// "held by another program" with nothing written; never exit 2. A hold that lets the file be read
// (read sharing on Windows, another program's read lease natively) is waited for all the same, and
// past the wait gives the read-only outcome naming the hold. Natively also:
// the kernel breaking the rewrite's own lease while the rewrite is stopped
// at a pause point, and another program writing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "cli/command_line_tool.h"
#include "platform/file_io.h"
#include "platform/system_calls.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "update/outcome.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>

#include "tests/support/other_program.h"
#endif

namespace {

using testing_support::readBytes;
using testing_support::shown;
using testing_support::toText;
using Clock = std::chrono::steady_clock;

std::string original() {
  return testing_support::fixture("merge/realistic.prefs");
}
std::string fullUpdate() {
  return testing_support::fixture("merge/realistic.expected");
}

struct Timed {
  int code = -1;
  std::string err;
  Clock::duration took{};
};

Timed runTimed(const std::filesystem::path& path) {
  Timed run;
  std::string out;
  const Clock::time_point start = Clock::now();
  run.code = cli::runCommandLine({toText(path)}, out, run.err);
  run.took = Clock::now() - start;
  return run;
}

// The wait's lines in what the tool said: one a run, however many of its
// steps met the hold.
int waitLines(const std::string& err) {
  int lines = 0;
  for (std::size_t at = err.find("waiting for another program to let go of");
       at != std::string::npos; at = err.find("waiting for another program to let go of", at + 1)) {
    ++lines;
  }
  return lines;
}

// The wait ran its course (a generous bound), and it was one wait.
void expectWaitedItsCourse(const Timed& run) {
  EXPECT_GE(run.took, std::chrono::milliseconds(platform::kWaitSeconds * 1000 - 500));
  EXPECT_EQ(waitLines(run.err), 1) << run.err;
}

// A holder that kept the file past the wait but let it be read: the
// tool read it, merged, waited its course, and says it could be read only,
// in the system's words for the hold, leaving the file as it was.
void expectReadOnlyAfterTheWait(const Timed& run, const std::filesystem::path& path) {
  EXPECT_EQ(run.code, update::kExitNotWritten) << run.err;
  EXPECT_NE(run.err.find("can only be opened for reading"), std::string::npos) << run.err;
  expectWaitedItsCourse(run);
  EXPECT_EQ(shown(readBytes(path)), shown(original()));
}

// A holder that kept the file past the wait: the tool said so, waited
// its course and left the file as it was.
void expectGaveUpAfterTheWait(const Timed& run, const std::filesystem::path& path) {
  EXPECT_EQ(run.code, update::kExitNotWritten) << run.err;
  EXPECT_NE(run.err.find("is held by another program, which has kept it for more than 10 "
                         "seconds; nothing was changed"),
            std::string::npos)
      << run.err;
  expectWaitedItsCourse(run);
  EXPECT_EQ(shown(readBytes(path)), shown(original()));
}

// The holder lets go when the tool opens the file for the second time:
// its first round of attempts found the file held.
int readWriteOpens = 0;
void (*letGo)() = nullptr;
void lettingGoAtTheSecondRound() {
  testing_support::onOpen([](bool readWrite) {
    if (readWrite && ++readWriteOpens == 2 && letGo != nullptr) {
      letGo();
    }
    return false;
  });
}

#ifdef _WIN32

HANDLE holder = INVALID_HANDLE_VALUE;

HANDLE holdOpen(const std::filesystem::path& path, DWORD access, DWORD sharing) {
  return CreateFileW(path.wstring().c_str(), access, sharing, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(AnotherProgramHoldsTheFile, WithNoSharingForLongerThanTheWaitNothingIsWritten) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  const HANDLE held = holdOpen(path, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Timed run = runTimed(path);
  CloseHandle(held);
  expectGaveUpAfterTheWait(run, path);
}

// How another program holds the file. Reading only, and reading and
// writing as the IDE does, both share reads, so reading alone would work
// at once; the tool waits for the write all the same.
struct Sharing {
  const char* name;
  DWORD access;
  DWORD sharing;
};
constexpr Sharing kReadSharing[] = {
    {"reading, sharing reads", GENERIC_READ, FILE_SHARE_READ},
    {"writing, sharing both", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}};
constexpr Sharing kHolders[] = {{"writing, sharing nothing", GENERIC_READ | GENERIC_WRITE, 0},
                                kReadSharing[0],
                                kReadSharing[1]};

TEST(AnotherProgramHoldsTheFile, TheToolWaitsAndGoesAheadWhenItLetsGo) {
  for (const Sharing& held : kHolders) {
    SCOPED_TRACE(held.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    holder = holdOpen(path, held.access, held.sharing);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    readWriteOpens = 0;
    letGo = [] {
      CloseHandle(holder);
      holder = INVALID_HANDLE_VALUE;
    };
    lettingGoAtTheSecondRound();
    const Timed run = runTimed(path);
    testing_support::useRealCalls();
    EXPECT_EQ(holder, INVALID_HANDLE_VALUE) << "the tool did not try again";
    EXPECT_EQ(run.code, update::kExitUpdated) << run.err;
    EXPECT_LT(run.took, std::chrono::seconds(platform::kWaitSeconds));
    EXPECT_EQ(shown(readBytes(path)), shown(fullUpdate()));
  }
}

TEST(AnotherProgramHoldsTheFile, WithReadSharingForLongerThanTheWaitTheFileIsReadOnly) {
  for (const Sharing& held : kReadSharing) {
    SCOPED_TRACE(held.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    const HANDLE handle = holdOpen(path, held.access, held.sharing);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const Timed run = runTimed(path);
    CloseHandle(handle);
    expectReadOnlyAfterTheWait(run, path);
  }
}

#else

// The kernel's lease-break time, set for one test and put back after.
constexpr const char* kLeaseBreakTime = "/proc/sys/fs/lease-break-time";

std::optional<std::string> leaseBreakTime() {
  std::ifstream in(kLeaseBreakTime);
  std::string value;
  if (!(in >> value)) {
    return std::nullopt;
  }
  return value;
}

bool setLeaseBreakTime(const std::string& seconds) {
  std::ofstream out(kLeaseBreakTime);
  out << seconds << "\n";
  out.close();
  return out.good();
}

class WithLeaseBreakTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is the machine's: a second run of this test at the same
    // time (another build folder) would save the value this one lowered
    // and put that back. Runs take turns, held by a lock file.
    turn_ = ::open("/tmp/kwu-lease-break-time.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (turn_ >= 0) {
      ::flock(turn_, LOCK_EX);
    }
    saved_ = leaseBreakTime();
    if (!saved_ || ::geteuid() != 0 || !setLeaseBreakTime(*saved_)) {
      saved_.reset();
      GTEST_SKIP() << "needs root to set " << kLeaseBreakTime;
    }
  }
  void TearDown() override {
    testing_support::useRealCalls();
    if (saved_) {
      setLeaseBreakTime(*saved_);
    }
    if (turn_ >= 0) {
      ::close(turn_);
    }
  }

 private:
  std::optional<std::string> saved_;
  int turn_ = -1;
};

// Another program with a lease on the file, in a child process: the lease
// (F_WRLCK on a descriptor open for writing, F_RDLCK on one open for
// reading only) is its hold.
using LeaseHolder = testing_support::Holder;

LeaseHolder holdLease(const std::filesystem::path& path, int lease = F_WRLCK) {
  return testing_support::startHolder([&] {
    // Its own lease is broken by the tool's open: the signal must not end
    // it before it is told to let go.
    ::signal(SIGIO, SIG_IGN);
    const int descriptor = ::open(path.c_str(), lease == F_RDLCK ? O_RDONLY : O_RDWR);
    return descriptor >= 0 && ::fcntl(descriptor, F_SETLEASE, lease) == 0;
  });
}

void letGoOfLease(LeaseHolder& holder) {
  testing_support::letGo(holder);
}

LeaseHolder leaseHolder;

using AnotherProgramHoldsALease = WithLeaseBreakTime;

// A write lease keeps every other open out; a read lease only writers:
// the tool waits for both alike.
struct Lease {
  const char* name;
  int type;
};
constexpr Lease kLeases[] = {{"a write lease", F_WRLCK}, {"a read lease", F_RDLCK}};

TEST_F(AnotherProgramHoldsALease, TheToolWaitsAndGoesAheadWhenItLetsGo) {
  for (const Lease& lease : kLeases) {
    SCOPED_TRACE(lease.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    leaseHolder = holdLease(path, lease.type);
    ASSERT_TRUE(leaseHolder.holds) << "no lease to be had here";
    readWriteOpens = 0;
    letGo = [] { letGoOfLease(leaseHolder); };
    lettingGoAtTheSecondRound();
    const Timed run = runTimed(path);
    testing_support::useRealCalls();
    EXPECT_FALSE(leaseHolder.holds) << "the tool did not try again";
    letGoOfLease(leaseHolder);
    EXPECT_EQ(run.code, update::kExitUpdated) << run.err;
    EXPECT_LT(run.took, std::chrono::seconds(platform::kWaitSeconds));
    EXPECT_EQ(shown(readBytes(path)), shown(fullUpdate()));
  }
}

TEST_F(AnotherProgramHoldsALease, ForLongerThanTheWaitNothingIsWritten) {
  // The kernel would break the lease after this many seconds: longer than
  // the tool waits, so the holder keeps it throughout.
  ASSERT_TRUE(setLeaseBreakTime(std::to_string(6 * platform::kWaitSeconds)));
  for (const Lease& lease : kLeases) {
    SCOPED_TRACE(lease.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    LeaseHolder holder = holdLease(path, lease.type);
    ASSERT_TRUE(holder.holds) << "no lease to be had here";
    const Timed run = runTimed(path);
    letGoOfLease(holder);
    if (lease.type == F_WRLCK) {
      expectGaveUpAfterTheWait(run, path);
    } else {
      // A read lease lets the file be read: read only, naming the hold.
      expectReadOnlyAfterTheWait(run, path);
    }
  }
}

using testing_support::appendGroup;
using testing_support::kAppendedGroup;

// The rewrite stopped at a pause point (a Ctrl-Z, a stalled flush) for
// longer than the kernel's lease-break time, while another program writes
// the file: the kernel breaks the rewrite's lease and lets it in. The tool
// must not say success with that program's change gone.
// Overwrites, keeping the size, the bytes where the tool's change begins
// (the "Indentation" group's count).
bool changeTheSameBytes(const std::filesystem::path& path) {
  return testing_support::overwriteKeepingSize(path, original().find("NbKeywords"));
}

std::filesystem::path actingOn;
bool (*deed)(const std::filesystem::path&) = nullptr;
std::optional<platform::Moment> stopAt;  // none: the first write
bool stopped = false;
bool otherWaitedForTheLease = false;
bool otherSucceeded = false;

void stopWhileAnotherProgramWrites(std::optional<platform::Moment> at) {
  if (at != stopAt || stopped) {
    return;
  }
  stopped = true;
  setLeaseBreakTime("1");
  testing_support::OtherProgram other =
      testing_support::startOther([] { return deed(actingOn); }, std::chrono::milliseconds(300));
  otherWaitedForTheLease = !other.done;
  // Stopped until the other program is through: the kernel has broken the
  // lease to let it in.
  otherSucceeded = testing_support::finishOther(other);
}

void stopWhileAnotherProgramWrites() {
  testing_support::onWrite([](std::size_t&) {
    stopWhileAnotherProgramWrites(std::nullopt);
    return false;
  });
  platform::systemCalls.pauseAt = [](platform::Moment moment) {
    stopWhileAnotherProgramWrites(moment);
  };
}

using TheKernelBreaksTheLease = WithLeaseBreakTime;

TEST_F(TheKernelBreaksTheLease, WhileTheRewriteIsStoppedAnotherProgramsChangeIsNeverLost) {
  struct Moment {
    const char* name;
    std::optional<platform::Moment> at;  // none: the first write
  };
  const Moment moments[] = {{"the lock just taken", platform::Moment::RewriteLocked},
                            {"the path just checked", platform::Moment::PathChecked},
                            {"the first write", std::nullopt},
                            {"written, the cut next", platform::Moment::BeforeCut},
                            {"flushed", platform::Moment::Flushed}};
  struct Deed {
    const char* name;
    bool (*act)(const std::filesystem::path&);
    const char* mark;  // what the file holds after it
  };
  const Deed deeds[] = {{"appends", appendGroup, "[Appended]"},
                        {"changes the same bytes", changeTheSameBytes, "XXXXXXXXXX"}};
  const std::optional<std::string> saved = leaseBreakTime();
  for (const Moment& moment : moments) {
    for (const Deed& one : deeds) {
      if (!moment.at && one.act == changeTheSameBytes) {
        // Bytes changed there are then written over by the rewrite itself,
        // leaving nothing any look could find: the window an in-place
        // rewrite keeps (docs/reliability.md).
        continue;
      }
      SCOPED_TRACE(std::string(moment.name) + ", another program " + one.name);
      ASSERT_TRUE(setLeaseBreakTime(*saved));
      testing_support::TempFolder folder;
      const auto path = folder.write(u"PureBasic.prefs", original());
      actingOn = path;
      deed = one.act;
      stopAt = moment.at;
      stopped = false;
      stopWhileAnotherProgramWrites();
      const Timed run = runTimed(path);
      testing_support::useRealCalls();
      ASSERT_TRUE(stopped) << "the moment never came";
      ASSERT_TRUE(otherSucceeded) << "the other program could not do its deed";
      EXPECT_TRUE(otherWaitedForTheLease) << "no lease was held to be broken";
      if (one.act == appendGroup) {
        // The growth goes behind the line, or nothing is written.
        EXPECT_EQ(testing_support::appendedOutcomeProblem(run.code, run.err, readBytes(path),
                                                          original(), fullUpdate()),
                  "");
        continue;
      }
      // Its deed was done mid-rewrite: success would mean it is gone.
      EXPECT_EQ(run.code, update::kExitNotWritten) << run.err;
      EXPECT_NE(run.err.find("another program"), std::string::npos) << run.err;
      EXPECT_NE(readBytes(path).find(one.mark), std::string::npos) << shown(readBytes(path));
    }
  }
}

#endif

}  // namespace
