// Other writers: a second instance of the tool, and another program that
// saves the file while the tool runs. Nothing of theirs may be lost, and
// the tool may never report a success that is not in the file at the path.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "platform/file_io.h"
#include "platform/path_query.h"
#include "tests/support/other_program.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#endif

namespace {

using platform::FileAccess;
using platform::FileShare;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::toText;

std::string original() {
  return testing_support::fixture("merge/realistic.prefs");
}
std::string fullUpdate() {
  return testing_support::fixture("merge/realistic.expected");
}

platform::FileHandle openAs(std::u16string_view path, FileAccess access, FileShare share) {
  platform::FileHandle file;
  platform::openExistingFile(path, access, share, file);
  return file;
}

// `file` as the store holds it, for its whole-file read.
platform::HeldFile heldOpen(platform::FileHandle file) {
  platform::HeldFile held;
  held.handle = file;
  held.level = platform::HoldLevel::Open;
  return held;
}

// The file's bytes through the store's own read, which waits while a
// rewrite holds the file; empty when the read did not come to Read.
std::string readThrough(platform::FileHandle file) {
  platform::ReadBuffer bytes;
  std::size_t size = 0;
  std::int64_t fileSize = -1;
  platform::HeldFile held = heldOpen(file);
  if (!platform::readWholeFile(held, bytes, size, fileSize).done) {
    return {};
  }
  return std::string(bytes.get(), size);
}

#ifndef _WIN32
// Opens `path` on a descriptor of its own and asks for a write lock on
// `length` bytes from `offset` with `command`: F_SETLK for a classic lock,
// as Wine's server takes one for a Windows program, F_OFD_SETLK for the
// tool's own kind. The descriptor, or -1 when the lock was refused.
int lockedDescriptor(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                     int command) {
  const int descriptor = ::open(path.c_str(), O_RDWR);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  if (descriptor < 0 || ::fcntl(descriptor, command, &range) != 0) {
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    return -1;
  }
  return descriptor;
}
#endif

int runTool(const std::filesystem::path& path, std::string& err) {
  std::string out;
  return cli::runCommandLine({toText(path)}, out, err);
}

TEST(InstanceLock, OnlyOneReadWriteOpenAtATimeAndReadersAreNotStopped) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"held.prefs", original());
  platform::FileHandle first = openAs(toText(path), FileAccess::ReadWrite, FileShare::Read);
  ASSERT_TRUE(platform::isOpen(first));

  platform::FileHandle second;
  // Held: natively by the instance lock, on Windows by the sharing mode,
  // which refuses it before the lock is asked.
  EXPECT_EQ(
      platform::openExistingFile(toText(path), FileAccess::ReadWrite, FileShare::Read, second).end,
      update::Outcome::Held);
  EXPECT_FALSE(platform::isOpen(second));

  // The lock lies beyond the data: a reader still gets every byte.
  platform::FileHandle reader = openAs(toText(path), FileAccess::Read, FileShare::ReadWrite);
  ASSERT_TRUE(platform::isOpen(reader));
  EXPECT_EQ(readThrough(reader), original());
  platform::closeFile(reader);

  // Released with the handle.
  platform::closeFile(first);
  second = openAs(toText(path), FileAccess::ReadWrite, FileShare::Read);
  EXPECT_TRUE(platform::isOpen(second));
  platform::closeFile(second);
}

// A second store waits for the first (natively its instance lock, on
// Windows its sharing mode) and, when the first keeps the file for all of
// the wait, reads it only, saying the hold was why.
TEST(InstanceLock, ASecondStoreWaitsThenReadsOnlyAndTheFirstWritesTheWholeUpdate) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"two.prefs", original());
  update::Update first;
  update::Update second;
  ASSERT_TRUE(update::openFile(first, toText(path)));
  EXPECT_FALSE(!update::isReadWrite(first));
  const auto start = std::chrono::steady_clock::now();
  const bool opened = update::openFile(second, toText(path));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(opened);
  EXPECT_EQ(second.report.outcome, update::Outcome::ReadOnly);
  EXPECT_NE(second.report.code, 0) << "the hold is not named";
  EXPECT_TRUE(!update::isReadWrite(second));
  ASSERT_TRUE(document::listIsSound(document::mergeKeywords(second.document)));
  EXPECT_EQ(update::commitFile(second), update::Outcome::WriteFailed);
  EXPECT_GE(waited, std::chrono::seconds(platform::kWaitSeconds));
  ASSERT_TRUE(document::listIsSound(document::mergeKeywords(first.document)));
  EXPECT_EQ(update::commitFile(first), update::Outcome::Updated);
  EXPECT_EQ(shown(readBytes(path)), shown(fullUpdate()));

  // One that comes after finds the file up to date and changes nothing.
  const auto before = std::filesystem::last_write_time(path);
  std::string err;
  EXPECT_EQ(runTool(path, err), update::kExitUpdated) << err;
  EXPECT_EQ(shown(readBytes(path)), shown(fullUpdate()));
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// Whatever holds the lock (another instance, natively or under Wine), the
// tool waits for it, then reads the file only, naming the hold, and writes
// nothing.
TEST(InstanceLock, AToolThatCannotHaveTheLockExitsThreeAndWritesNothing) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  testing_support::lockHeld();
  std::string err;
  const int code = runTool(path, err);
  testing_support::useRealCalls();
  EXPECT_EQ(code, update::kExitNotWritten);
  EXPECT_NE(err.find("can only be opened for reading"), std::string::npos) << err;
  EXPECT_EQ(shown(readBytes(path)), shown(original()));
}

// The file's own refusal of the read-write open (here played by its open
// failing as for a write-protected file; natively permissions, a
// read-only mount; on Windows the read-only attribute) is no hold: the
// file is read only at once, asked for writing once, and the outcome is
// the plain read-only one.
int readWriteAsks = 0;
bool refuseReadWriteCounting(bool readWrite) {
  readWriteAsks += readWrite ? 1 : 0;
  return readWrite;
}

TEST(OwnRefusal, IsReadOnlyAtOnceWithoutAWait) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", original());
  readWriteAsks = 0;
  testing_support::onOpen(refuseReadWriteCounting);
  update::Update store;
  const bool opened = update::openFile(store, toText(path));
  testing_support::useRealCalls();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(!update::isReadWrite(store));
  EXPECT_EQ(store.report.outcome, update::Outcome::ReadOnly);
  EXPECT_NE(store.report.code, 0) << "the refusal has no code";
  EXPECT_EQ(readWriteAsks, 1) << "the file's own refusal was asked again, as a hold is";
  update::abandonUpdate(store);
  EXPECT_EQ(shown(readBytes(path)), shown(original()));
}

// How the run ends for each: read only, naming why in the system's own
// code: the file's own refusal, or a hold that outlasted the wait (another
// instance's lock, played by its call).
TEST(OwnRefusal, AndAHoldPastTheWaitArePlannedApart) {
  const struct {
    const char* name;
    void (*fault)();
    int code;
  } cases[] = {
#ifdef _WIN32
      {"refused", testing_support::refuseReadWrite, ERROR_ACCESS_DENIED},
      {"held", testing_support::lockHeld, ERROR_LOCK_VIOLATION}
#else
      {"refused", testing_support::refuseReadWrite, EACCES},
      {"held", testing_support::lockHeld, EAGAIN}
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    const std::u16string text = toText(path);
    c.fault();
    update::Update run;
    update::prepareUpdate(run, text, platform::queryPath(text), update::UpdateOptions{});
    testing_support::useRealCalls();
    EXPECT_EQ(run.report.outcome, update::Outcome::ReadOnly);
    EXPECT_EQ(run.report.code, c.code);
    EXPECT_FALSE(update::writesFile(run));
    update::commitUpdate(run);
    EXPECT_EQ(run.report.outcome, update::Outcome::ReadOnly) << "a write was tried";
    EXPECT_EQ(shown(readBytes(path)), shown(original()));
  }
}

// Two copies of the tool at once: the first held at a moment of its run
// (the file open and being read, or its rewrite under way) while the
// second opens the file. The second finds it held (on Windows a sharing
// violation, though reading alone would work; natively the instance lock
// or the lease) and waits; the first goes on once the second has asked
// twice, so that the second surely waited, and both end with the update in
// place and exit 0, the second finding the file up to date. The second
// runs on a thread of its own: what the platform layer holds is in the
// held file's record, nothing in globals.
namespace two_at_once {

std::filesystem::path file;
std::optional<platform::Moment> holdAt;  // none: the read of the file
std::thread::id firstThread;
std::mutex turn;
std::condition_variable changed;
int secondReadWriteOpens = 0;
bool secondEnded = false;
bool held = false;
int secondCode = -1;
std::string secondErr;
std::thread second;

void holdFirstWhileSecondOpens(std::optional<platform::Moment> at) {
  if (std::this_thread::get_id() != firstThread || at != holdAt || held) {
    return;
  }
  held = true;
  second = std::thread([] {
    std::string out;
    std::string err;
    const int code = cli::runCommandLine({toText(file)}, out, err);
    const std::lock_guard<std::mutex> lock(turn);
    secondCode = code;
    secondErr = err;
    secondEnded = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(turn);
    changed.wait(lock, [] { return secondReadWriteOpens >= 2 || secondEnded; });
  }
}

void holdFirstWhileSecondOpens() {
  testing_support::onOpen([](bool readWrite) {
    if (std::this_thread::get_id() != firstThread && readWrite) {
      const std::lock_guard<std::mutex> lock(turn);
      ++secondReadWriteOpens;
      changed.notify_all();
    }
    return false;
  });
  testing_support::onRead([](std::size_t&) {
    holdFirstWhileSecondOpens(std::nullopt);
    return false;
  });
  platform::systemCalls.pauseAt = [](platform::Moment moment) {
    holdFirstWhileSecondOpens(moment);
  };
}

}  // namespace two_at_once

TEST(TwoInstances, TheSecondWaitsForTheFirstHeldAtAMomentAndBothUpdate) {
  namespace two = two_at_once;
  struct Moment {
    const char* name;
    std::optional<platform::Moment> at;
  };
  const Moment moments[] = {{"the file being read", std::nullopt},
                            {"the rewrite lock just taken", platform::Moment::RewriteLocked},
                            {"the path just checked", platform::Moment::PathChecked},
                            {"flushed", platform::Moment::Flushed}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    testing_support::TempFolder folder;
    two::file = folder.write(u"PureBasic.prefs", original());
    two::holdAt = moment.at;
    two::firstThread = std::this_thread::get_id();
    two::secondReadWriteOpens = 0;
    two::secondEnded = false;
    two::held = false;
    two::holdFirstWhileSecondOpens();
    std::string err;
    const int firstCode = runTool(two::file, err);
    if (two::second.joinable()) {
      two::second.join();
    }
    testing_support::useRealCalls();
    ASSERT_TRUE(two::held) << "the moment never came";
    EXPECT_GE(two::secondReadWriteOpens, 2) << "the second did not wait: " << two::secondErr;
    EXPECT_EQ(firstCode, update::kExitUpdated) << err;
    EXPECT_EQ(two::secondCode, update::kExitUpdated) << two::secondErr;
    EXPECT_EQ(shown(readBytes(two::file)), shown(fullUpdate()));
  }
}

#ifndef _WIN32
// Under Wine a Windows instance's LockFileEx becomes a classic POSIX lock
// held by the Wine server, another process. Ours must meet it both ways.
TEST(InstanceLock, MeetsAClassicPosixLockOnTheSameByteHeldByAnotherProcess) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"wine.prefs", original());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char taken = lockedDescriptor(path, platform::kInstanceLockOffset,
                                        platform::kInstanceLockLength, F_SETLK) >= 0
                           ? 'y'
                           : 'n';
    (void)!::write(ready[1], &taken, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char taken = 'n';
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  platform::FileHandle file;
  EXPECT_EQ(
      platform::openExistingFile(toText(path), FileAccess::ReadWrite, FileShare::Read, file).end,
      update::Outcome::Held);
  EXPECT_FALSE(platform::isOpen(file));
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);

  // And the other way: while we hold it, the classic lock is refused.
  file = openAs(toText(path), FileAccess::ReadWrite, FileShare::Read);
  ASSERT_TRUE(platform::isOpen(file));
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    ::_exit(lockedDescriptor(path, platform::kInstanceLockOffset, platform::kInstanceLockLength,
                             F_SETLK) >= 0
                ? 1
                : 0);
  }
  ::waitpid(probe, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the classic lock was granted";
  platform::closeFile(file);
  for (const int end : {ready[0], ready[1], release[0], release[1]}) {
    ::close(end);
  }
}
#endif

#ifndef _WIN32
// A reader waits out another instance's rewrite: here a child process holds
// the rewrite lock, changes the file and only then lets go; the read must
// see the changed bytes, not the old ones half way.
TEST(RewriteLock, AReadWaitsUntilAnotherInstanceHasRewrittenTheFile) {
  testing_support::TempFolder folder;
  const std::string before(100000, 'o');
  const std::string after(100000, 'n');
  const auto path = folder.write(u"busy.prefs", before);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = lockedDescriptor(path, platform::kWriteLockOffset, 1, F_OFD_SETLK);
    const char taken = descriptor >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    ::usleep(300000);
    (void)!::pwrite(descriptor, after.data(), after.size(), 0);
    ::_exit(0);  // the lock goes with the descriptor
  }
  char taken = 'n';
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  platform::FileHandle file = openAs(toText(path), FileAccess::Read, FileShare::Read);
  ASSERT_TRUE(platform::isOpen(file));
  EXPECT_TRUE(readThrough(file) == after) << "the read did not wait for the rewrite";
  platform::closeFile(file);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The same for the read the store makes, when the rewrite changes the
// file's size: the size must be taken once the rewrite is through, else the
// read stops short of a grown file (a second instance then took the update
// for a damaged keyword list) or runs past the end of a shrunk one.
TEST(RewriteLock, AWholeFileReadTakesTheSizeTheRewriteLeft) {
  for (const std::size_t newSize : {std::size_t{150000}, std::size_t{50000}}) {
    testing_support::TempFolder folder;
    const std::string after(newSize, 'n');
    const auto path = folder.write(u"busy.prefs", std::string(100000, 'o'));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int descriptor = lockedDescriptor(path, platform::kWriteLockOffset, 1, F_OFD_SETLK);
      const char taken = descriptor >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      ::usleep(300000);
      (void)!::pwrite(descriptor, after.data(), after.size(), 0);
      (void)!::ftruncate(descriptor, static_cast<off_t>(after.size()));
      ::_exit(0);
    }
    char taken = 'n';
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    platform::FileHandle file = openAs(toText(path), FileAccess::Read, FileShare::Read);
    ASSERT_TRUE(platform::isOpen(file));
    platform::ReadBuffer bytes;
    std::size_t size = 0;
    std::int64_t fileSize = -1;
    platform::HeldFile held = heldOpen(file);
    EXPECT_TRUE(platform::readWholeFile(held, bytes, size, fileSize).done) << newSize;
    EXPECT_EQ(fileSize, static_cast<std::int64_t>(newSize));
    EXPECT_TRUE(std::string_view(bytes.get(), size) == after) << "read " << size << " bytes";
    platform::closeFile(file);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
  }
}
#endif

// The check itself, in both builds, on a handle that lets others write (on
// Windows the store's own handle would not).
TEST(PathCheck, SeesWhatAnotherWriterDidAndNothingElse) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"checked.prefs", original());
  platform::FileHandle file = openAs(toText(path), FileAccess::Read, FileShare::ReadWrite);
  ASSERT_TRUE(platform::isOpen(file));
  platform::FileState asRead;
  ASSERT_TRUE(platform::fileStateOf(file, asRead));
  EXPECT_EQ(asRead.size, static_cast<std::int64_t>(original().size()));
  EXPECT_TRUE(platform::pathStillNames(platform::nativePathOf(toText(path)), file, asRead))
      << "nothing changed yet";
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "[Appended]\r\n";
  }
  EXPECT_FALSE(platform::pathStillNames(platform::nativePathOf(toText(path)), file, asRead))
      << "appended";
  EXPECT_FALSE(platform::pathStillNames(
      platform::nativePathOf(toText(folder.root() / "absent.prefs")), file, asRead));
  platform::closeFile(file);
}

// What "another program" does to the file, played from the pause point at
// an exact moment of the tool's run. Each returns false when the system
// refused it (Windows: the sharing mode of the store's handle).
struct OtherProgram {
  const char* name;
  std::function<bool(const std::filesystem::path&)> act;
  bool removesFile = false;
};

bool saveAs(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

bool touchLater(const std::filesystem::path& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  std::filesystem::last_write_time(path, time + std::chrono::seconds(2), error);
  return !error;
}

const OtherProgram kOthers[] = {
    {"adds a line to another group",
     [](const std::filesystem::path& path) {
       std::string bytes = original();
       const std::size_t group = bytes.find("[Global]");
       return group != std::string::npos &&
              saveAs(path, bytes.insert(bytes.find('\n', group) + 1, "AddedByTheOther=1\r\n"));
     }},
    {"appends data",
     [](const std::filesystem::path& path) {
       std::ofstream out(path, std::ios::binary | std::ios::app);
       out << "[Appended]\r\nKey=1\r\n";
       out.close();
       return out.good();
     }},
    {"empties the file", [](const std::filesystem::path& path) { return saveAs(path, ""); }},
    {"rewrites it with the same size",
     [](const std::filesystem::path& path) {
       std::string bytes = original();
       bytes[bytes.size() - 3] = bytes[bytes.size() - 3] == 'x' ? 'y' : 'x';
       return saveAs(path, bytes) && touchLater(path);
     }},
    {"replaces it by rename",
     [](const std::filesystem::path& path) {
       std::filesystem::path fresh = path;
       fresh += ".new";
       std::error_code error;
       if (!saveAs(fresh, original() + "[New]\r\n")) {
         return false;
       }
       std::filesystem::rename(fresh, path, error);
       std::filesystem::remove(fresh);
       return !error;
     }},
    {"deletes it",
     [](const std::filesystem::path& path) {
       std::error_code error;
       return std::filesystem::remove(path, error) && !error;
     },
     true},
};

const OtherProgram* acting = nullptr;
std::filesystem::path actingOn;
std::optional<platform::Moment> actingAt;  // none: the read of the file
bool acted = false;
testing_support::OtherProgram other;
std::string leftByTheOther;

void playTheOtherProgram(std::optional<platform::Moment> at) {
  if (at == actingAt && !acted) {
    acted = true;
    other = testing_support::startOther([] { return acting->act(actingOn); },
                                        std::chrono::milliseconds(500));
    if (other.done && other.succeeded && !acting->removesFile) {
      leftByTheOther = readBytes(actingOn);
    }
  }
}

void playTheOtherProgram() {
  testing_support::onRead([](std::size_t&) {
    playTheOtherProgram(std::nullopt);
    return false;
  });
  platform::systemCalls.pauseAt = [](platform::Moment moment) { playTheOtherProgram(moment); };
}

// What the other program leaves when it acts on the file after the tool's
// update (its open waited for the rewrite's lease): its deed done to the
// full update, in a folder of its own.
std::optional<std::string> actedOnTheUpdate(const OtherProgram& deed) {
  testing_support::TempFolder scratch;
  const auto path = scratch.write(u"PureBasic.prefs", fullUpdate());
  if (!deed.act(path)) {
    return std::nullopt;
  }
  return std::filesystem::exists(path) ? std::optional(readBytes(path)) : std::nullopt;
}

class AnotherProgramSaves : public ::testing::TestWithParam<std::optional<platform::Moment>> {
 protected:
  void TearDown() override { testing_support::useRealCalls(); }
};

// At RewriteLocked: the rewrite lock just taken, the path looked at next.
// At the read: between the open and the read, so the tool reads the other
// program's bytes but cannot know whether it saw all of its change.
TEST_P(AnotherProgramSaves, ItsChangeIsKeptAndTheToolNeverClaimsSuccess) {
  for (const OtherProgram& deed : kOthers) {
    SCOPED_TRACE(deed.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"PureBasic.prefs", original());
    acting = &deed;
    actingOn = path;
    actingAt = GetParam();
    acted = false;
    leftByTheOther.clear();
    playTheOtherProgram();
    std::string err;
    const int code = runTool(path, err);
    testing_support::useRealCalls();
    ASSERT_TRUE(acted) << "the pause point was never reached";
    const bool wasWaiting = !other.done;
    const bool succeeded = testing_support::finishOther(other);
    const bool exists = std::filesystem::exists(path);
    if (wasWaiting) {
      // Its open waited until the rewrite was through: the update stood,
      // and the other program then did its deed on it.
      EXPECT_EQ(code, update::kExitUpdated) << err;
      const std::optional<std::string> expected = actedOnTheUpdate(deed);
      EXPECT_EQ(exists, expected.has_value());
      if (exists && expected) {
        EXPECT_EQ(shown(readBytes(path)), shown(*expected));
      }
    } else if (succeeded) {
      // The file at the path is the other program's, whole, and the tool
      // says it did not write. (Before the read, a file emptied under it
      // is one it cannot read whole: exit 2, nothing written either.)
      EXPECT_NE(code, update::kExitUpdated) << err;
      EXPECT_EQ(exists, !deed.removesFile);
      if (exists) {
        EXPECT_EQ(shown(readBytes(path)), shown(leftByTheOther));
      }
      if (code != update::kExitBadPath) {
        EXPECT_EQ(code, update::kExitNotWritten) << err;
        EXPECT_NE(err.find("changed by another program"), std::string::npos) << err;
      }
    } else {
      // Refused by the sharing mode (Windows): the tool's update stands.
      EXPECT_EQ(code, update::kExitUpdated) << err;
      EXPECT_EQ(shown(readBytes(path)), shown(fullUpdate()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachMoment, AnotherProgramSaves,
                         ::testing::Values(std::optional(platform::Moment::RewriteLocked),
                                           std::optional<platform::Moment>()),
                         [](const auto& moment) {
                           return std::string(moment.param ? "JustBeforeTheWrite"
                                                           : "BeforeTheRead");
                         });

}  // namespace
