// Another program that locks the whole file, and the run's one wait. A
// byte lock over the whole file (lockf, a classic or an open-file-
// description lock natively; LockFileEx on Windows) covers both the
// instance lock's byte and the rewrite byte, so the open and then the
// read meet it; flock meets neither byte but the flock the read and the
// rewrite take beside it. However many of them a hold meets, the run
// waits once: one notice, one deadline. Here the notice moves the wait's
// start back a whole deadline, through the held file's record, so a hold
// kept for good ends each step at its next attempt, and a step that waited
// on its own would tell the notice again; a hold let go at the notice
// lets every step through. Nothing here waits on the clock. Natively
// also: programs that lock with flock wait for the tool while it reads
// and rewrites.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "cli/command_line_tool.h"
#include "tests/support/other_program.h"
#include "update/outcome.h"
#endif

namespace {

using testing_support::toText;

std::string original() {
  return testing_support::fixture("merge/realistic.prefs");
}

#ifdef _WIN32

// Another program in this process: its own handle, open for reading and
// sharing everything, so that the tool's open meets its lock alone.
struct Holder {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

Holder lockWholeFile(const std::filesystem::path& path, DWORD flags) {
  Holder holder;
  holder.handle = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED from{};
  if (holder.handle != INVALID_HANDLE_VALUE &&
      !LockFileEx(holder.handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from)) {
    CloseHandle(holder.handle);
    holder.handle = INVALID_HANDLE_VALUE;
  }
  return holder;
}

bool holds(const Holder& holder) {
  return holder.handle != INVALID_HANDLE_VALUE;
}

void letGo(Holder& holder) {
  if (holds(holder)) {
    // Unlocked first: a closed handle's locks go only when Windows gets
    // round to it.
    OVERLAPPED from{};
    UnlockFileEx(holder.handle, 0, MAXDWORD, MAXDWORD, &from);
    CloseHandle(holder.handle);
    holder.handle = INVALID_HANDLE_VALUE;
  }
}

#else

using testing_support::Holder;
using testing_support::letGo;

bool holds(const Holder& holder) {
  return holder.holds;
}

// The descriptor is the holder's: it stays open until the holder ends.
bool takeLockf(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR);
  return descriptor >= 0 && ::lockf(descriptor, F_TLOCK, 0) == 0;
}

bool takeByteLock(const std::filesystem::path& path, int command, short type) {
  const int descriptor = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  return descriptor >= 0 && ::fcntl(descriptor, command, &whole) == 0;
}

bool takeFlock(const std::filesystem::path& path, int operation) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  return descriptor >= 0 && ::flock(descriptor, operation | LOCK_NB) == 0;
}

#endif

// What the notice does: let the holder go, or end the wait's time by
// spending the whole allowance at once.
struct Watch {
  platform::HeldFile* file = nullptr;
  Holder* holder = nullptr;
  bool letGoAtTheNotice = false;
  int notices = 0;
};

void atTheNotice(void* context) {
  Watch& watch = *static_cast<Watch*>(context);
  ++watch.notices;
  if (watch.letGoAtTheNotice) {
    letGo(*watch.holder);
  } else {
    watch.file->wait.spent += std::chrono::seconds(platform::kWaitSeconds);
  }
}

int readWriteOpens = 0;
bool countingReadWriteOpens(bool readWrite) {
  if (readWrite) {
    ++readWriteOpens;
  }
  return false;
}

std::string said(const platform::FileResult& result) {
  if (result.done) {
    return "done";
  }
  return result.end == update::Outcome::Held ? "held" : "failed";
}

// The held file's steps as a run takes them (open, the whole-file read,
// the rewrite's lock), each as it ended.
std::string stepsTaken(const std::filesystem::path& path, Watch& watch) {
  platform::HeldFile file;
  watch.file = &file;
  readWriteOpens = 0;
  testing_support::onOpen(countingReadWriteOpens);
  const platform::FileResult opened =
      platform::openHeldFile(file, toText(path), {atTheNotice, &watch});
  testing_support::useRealCalls();
  if (!platform::isOpen(file.handle)) {
    return "open " + said(opened) + ", nothing open";
  }
  const bool readOnly = file.access == platform::FileAccess::Read;
  std::string steps = "open " + said(opened) + (readOnly ? " (read only)" : "");
  platform::ReadBuffer bytes;
  std::size_t size = 0;
  std::int64_t fileSize = -1;
  const platform::FileResult read = platform::readWholeFile(file, bytes, size, fileSize);
  steps += ", read " + said(read);
  if (read.done && !readOnly) {
    steps += ", rewrite " + said(platform::beginRewrite(file));
    platform::endRewrite(file);
  }
  platform::releaseHeldFile(file);
  return steps;
}

struct WholeFileHold {
  const char* name;
  Holder (*take)(const std::filesystem::path&);
  const char* keptForGood;  // the steps, when the hold outlasts the wait
  int readWriteOpens;       // the open's attempts: two where the open meets the hold
};

#ifdef _WIN32
constexpr WholeFileHold kHolds[] = {
    {"LockFileEx, exclusive",
     [](const std::filesystem::path& path) { return lockWholeFile(path, LOCKFILE_EXCLUSIVE_LOCK); },
     "open held (read only), read held", 2},
    {"LockFileEx, shared", [](const std::filesystem::path& path) { return lockWholeFile(path, 0); },
     "open held (read only), read done", 2}};
#else
Holder holderThat(bool (*take)(const std::filesystem::path&), const std::filesystem::path& path) {
  return testing_support::startHolder([&] { return take(path); });
}
constexpr WholeFileHold kHolds[] = {
    {"lockf", [](const std::filesystem::path& path) { return holderThat(takeLockf, path); },
     "open held (read only), read held", 2},
    {"an open-file-description write lock",
     [](const std::filesystem::path& path) {
       return holderThat([](const auto& at) { return takeByteLock(at, F_OFD_SETLK, F_WRLCK); },
                         path);
     },
     "open held (read only), read held", 2},
    {"a classic read lock",
     [](const std::filesystem::path& path) {
       return holderThat([](const auto& at) { return takeByteLock(at, F_SETLK, F_RDLCK); }, path);
     },
     "open held (read only), read done", 2},
    {"flock, exclusive",
     [](const std::filesystem::path& path) {
       return holderThat([](const auto& at) { return takeFlock(at, LOCK_EX); }, path);
     },
     "open done, read held", 1},
    {"flock, shared",
     [](const std::filesystem::path& path) {
       return holderThat([](const auto& at) { return takeFlock(at, LOCK_SH); }, path);
     },
     "open done, read done, rewrite held", 1}};
#endif

TEST(AWholeFileHold, KeptForGoodEndsTheRunAtOneDeadlineWithOneNotice) {
  for (const WholeFileHold& hold : kHolds) {
    SCOPED_TRACE(hold.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    Holder holder = hold.take(path);
    ASSERT_TRUE(holds(holder)) << "the hold could not be taken";
    Watch watch;
    watch.holder = &holder;
    EXPECT_EQ(stepsTaken(path, watch), hold.keptForGood);
    EXPECT_EQ(watch.notices, 1);
    EXPECT_EQ(readWriteOpens, hold.readWriteOpens);
    letGo(holder);
  }
}

TEST(AWholeFileHold, LetGoAtTheNoticeEveryStepGoesThrough) {
  for (const WholeFileHold& hold : kHolds) {
    SCOPED_TRACE(hold.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    Holder holder = hold.take(path);
    ASSERT_TRUE(holds(holder)) << "the hold could not be taken";
    Watch watch;
    watch.holder = &holder;
    watch.letGoAtTheNotice = true;
    EXPECT_EQ(stepsTaken(path, watch), "open done, read done, rewrite done");
    EXPECT_EQ(watch.notices, 1);
    EXPECT_EQ(readWriteOpens, hold.readWriteOpens);
    EXPECT_FALSE(holds(holder)) << "no wait began";
    letGo(holder);
  }
}

#ifndef _WIN32

// Another program's flock, asked from a descriptor opened before the run
// (an open during the rewrite would wait for its lease), at the whole-file
// read and once the rewrite holds its lock.
int probe = -1;
bool probed = false;
bool readRefusesExclusive = false;
bool readAdmitsShared = false;
bool rewriteRefusesExclusive = false;
bool rewriteRefusesShared = false;

bool refused(int operation) {
  if (::flock(probe, operation | LOCK_NB) == 0) {
    ::flock(probe, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// The size the whole-file read asks while it holds the rewrite byte.
bool flockWhileTheToolReads() {
  if (!probed) {
    probed = true;
    readRefusesExclusive = refused(LOCK_EX);
    readAdmitsShared = !refused(LOCK_SH);
  }
  return false;
}

void flockWhileTheToolRewrites(platform::Moment moment) {
  if (moment == platform::Moment::RewriteLocked) {
    rewriteRefusesExclusive = refused(LOCK_EX);
    rewriteRefusesShared = refused(LOCK_SH);
  }
}

TEST(TheToolsFlock, ProgramsThatLockWithFlockWaitForTheReadAndTheRewrite) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  testing_support::onSize(flockWhileTheToolReads);
  platform::systemCalls.pauseAt = flockWhileTheToolRewrites;
  std::string out;
  std::string err;
  const int code = cli::runCommandLine({toText(path)}, out, err);
  testing_support::useRealCalls();
  EXPECT_EQ(code, update::kExitUpdated) << err;
  EXPECT_TRUE(probed);
  EXPECT_TRUE(readRefusesExclusive) << "a writer's flock during the read";
  EXPECT_TRUE(readAdmitsShared) << "a reader's flock during the read";
  EXPECT_TRUE(rewriteRefusesExclusive) << "a writer's flock during the rewrite";
  EXPECT_TRUE(rewriteRefusesShared) << "a reader's flock during the rewrite";
  // Let go of with the rest once the run is over.
  EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
  EXPECT_EQ(testing_support::readBytes(path), testing_support::fixture("merge/realistic.expected"));
}

#endif

}  // namespace
