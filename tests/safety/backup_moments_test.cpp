// The backup copy (-b) at exact moments of its making. A run killed while
// the copy is being written, or once written and not yet flushed, leaves
// no file under any of the copy's names (a temporary one, where the system
// needs one, is never taken for a copy), and the next run makes the first
// copy whole. A name taken by another program while the copy is made is
// passed over, never replaced; a temporary name someone else fills with
// their own file before the naming is never claimed. Once the file's own
// write has been tried, the report names the copy while it is there, and
// a run that changed nothing leaves none.
//
// The killed run is a process of its own that kills itself at the moment
// (SIGKILL natively; TerminateProcess on Windows, where this program runs
// again as the child): nothing of the tool runs after it, as when it is
// killed from outside.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/text.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "tests/support/tool_run.h"

namespace {

using testing_support::readBytes;
using testing_support::runTool;
using testing_support::shown;
using testing_support::toText;

std::string original() {
  return testing_support::fixture("merge/realistic.prefs");
}
std::string fullUpdate() {
  return testing_support::fixture("merge/realistic.expected");
}

// The names in the folder that are the copy's ("a.prefs.bak", "a.prefs.bak.N").
std::vector<std::filesystem::path> copiesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("a.prefs.bak")) {
      copies.push_back(entry.path());
    }
  }
  return copies;
}

// The calls a run is killed at.
enum class Call { Write, Flush };

// The moment a run is killed at: the `count`th call of `call` (the copy is
// made before the file is rewritten, so the first writes and the first
// flush are the copy's). `halfFirst`: the copy's first write puts half its
// bytes, so that the copy is half written when the next one comes.
struct Moment {
  const char* name;
  Call call;
  int count;
  bool halfFirst;
};

const Moment kMoments[] = {
    {"half the copy written", Call::Write, 2, true},
    {"the copy written, its flush next", Call::Flush, 1, false},
};

constexpr int kKilledCode = 137;

const Moment* moment = nullptr;
int calls = 0;

[[noreturn]] void killThisProcess() {
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), kKilledCode);
#else
  ::raise(SIGKILL);
#endif
  std::abort();
}

bool killAtMoment(std::size_t& bytes) {
  if (calls == 0 && moment->halfFirst) {
    bytes /= 2;
  }
  if (++calls == moment->count) {
    killThisProcess();
  }
  return false;
}

// The run in the process that is killed; returns only when the moment
// never came.
void runToBeKilled(const Moment& at, const std::filesystem::path& path) {
  moment = &at;
  calls = 0;
  if (at.call == Call::Write) {
    testing_support::onWrite(killAtMoment);
  } else {
    testing_support::onFlush([] {
      std::size_t none = 0;
      return killAtMoment(none);
    });
  }
  (void)runTool({u"-q", u"-b", toText(path)});
  testing_support::useRealCalls();
}

#if defined(_WIN32)
constexpr const wchar_t* kMomentVariable = L"KWU_BACKUP_KILLED_AT";
constexpr const wchar_t* kPathVariable = L"KWU_BACKUP_KILLED_PATH";

// This program again, running only the test below, which makes the run.
// Its exit code: kKilledCode when the moment came.
int runKilled(std::size_t index, const std::filesystem::path& path) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return -1;
  }
  SetEnvironmentVariableW(kMomentVariable, std::to_wstring(index).c_str());
  SetEnvironmentVariableW(kPathVariable, path.wstring().c_str());
  std::wstring line =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=BackupMoments.TheRunToBeKilled";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child) != 0;
  SetEnvironmentVariableW(kMomentVariable, nullptr);
  SetEnvironmentVariableW(kPathVariable, nullptr);
  if (!started) {
    return -1;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

// Runs only as the child of runKilled.
TEST(BackupMoments, TheRunToBeKilled) {
  const wchar_t* index = _wgetenv(kMomentVariable);
  const wchar_t* path = _wgetenv(kPathVariable);
  if (index == nullptr || path == nullptr) {
    GTEST_SKIP() << "the child of the killed-run test";
  }
  runToBeKilled(kMoments[std::wcstoul(index, nullptr, 10)], std::filesystem::path(path));
  ADD_FAILURE() << "the moment never came";
}
#else
int runKilled(std::size_t index, const std::filesystem::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    runToBeKilled(kMoments[index], path);
    ::_exit(3);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? kKilledCode : WEXITSTATUS(status);
}
#endif

TEST(BackupMoments, AKilledRunLeavesNoPartCopyAndTheNextMakesTheFirstWhole) {
  for (std::size_t i = 0; i < std::size(kMoments); ++i) {
    SCOPED_TRACE(kMoments[i].name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"a.prefs", original());
    ASSERT_EQ(runKilled(i, path), kKilledCode) << "the run was not killed at the moment";

    EXPECT_EQ(readBytes(path), original());
    for (const auto& entry : std::filesystem::directory_iterator(folder.root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "a.prefs" || name.starts_with(".keyword-updater-"))
          << "left by the killed run: " << name;
    }
    // Whatever else a killed run left there (a temporary name) takes
    // nothing from the next: its copy is the first, and whole.
    const testing_support::ToolRun next = runTool({u"-q", u"-b", toText(path)});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(readBytes(path), fullUpdate());
    EXPECT_EQ(readBytes(path.string() + ".bak"), original());
    EXPECT_EQ(copiesIn(folder.root()).size(), 1U);
  }
}

// Another program takes the first name once the copy is written and
// before it is named.
std::filesystem::path takenName;
void takeTheName() {
  testing_support::onFlush([] {
    if (calls++ == 0) {
      testing_support::writeBytes(takenName, "another program's file\n");
    }
    return false;
  });
}

TEST(BackupMoments, ANameTakenMeanwhileIsPassedOverNeverReplaced) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"a.prefs", original());
  takenName = path.string() + ".bak";
  calls = 0;
  testing_support::ToolRun r;
  {
    const testing_support::ScopedFault fault(takeTheName);
    r = runTool({u"-b", toText(path)});
  }
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readBytes(takenName), "another program's file\n");
  EXPECT_EQ(readBytes(path.string() + ".bak.1"), original());
  EXPECT_TRUE(r.out.ends_with("; the original is kept in " + path.string() + ".bak.1\n")) << r.out;
  EXPECT_EQ(readBytes(path), fullUpdate());
  EXPECT_EQ(copiesIn(folder.root()).size(), 2U);
}

// Someone who may rename entries in the folder moves the copy's temporary
// aside once it is written and puts a file of theirs, or a link to one,
// under its name before the copy is named.
enum class Intruder { File, Link };
const struct {
  const char* name;
  Intruder intruder;
} kIntruders[] = {{"their file", Intruder::File}, {"a link to their file", Intruder::Link}};

constexpr std::string_view kTheirs = "another user's bytes\n";
Intruder intruder = Intruder::File;
std::filesystem::path intrudedFolder;
bool intruded = false;

bool takeOverTheTemporaryAtItsFlush() {
  // The copy's flush, its last step before it is named.
  if (calls++ != 0) {
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(intrudedFolder)) {
    if (!entry.path().filename().string().starts_with(".keyword-updater-")) {
      continue;
    }
    std::error_code failed;
    std::filesystem::rename(entry.path(), intrudedFolder / "moved aside", failed);
    if (failed) {
      return false;
    }
    testing_support::writeBytes(intrudedFolder / "theirs", kTheirs);
    if (intruder == Intruder::File) {
      std::filesystem::rename(intrudedFolder / "theirs", entry.path());
    } else {
      std::filesystem::create_symlink(intrudedFolder / "theirs", entry.path());
    }
    intruded = true;
    break;
  }
  return false;
}
void takeOverTheTemporary() {
  testing_support::onFlush(takeOverTheTemporaryAtItsFlush);
}

TEST(BackupMoments, ATemporaryNameTakenOverBeforeTheNamingIsNeverClaimed) {
  for (const auto& c : kIntruders) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"a.prefs", original());
    intruder = c.intruder;
    intrudedFolder = folder.root();
    intruded = false;
    calls = 0;
    testing_support::ToolRun r;
    {
      const testing_support::ScopedFault fault(takeOverTheTemporary);
      r = runTool({u"-b", toText(path)});
    }
    if (!intruded) {
      GTEST_SKIP() << "no temporary name to take over here: the copy has none until it is "
                      "linked by its descriptor (O_TMPFILE), or the tool's hold keeps it "
                      "from being moved (Windows)";
    }
    const std::string shownPath = platform::utf16ToUtf8(toText(path));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "keyword-updater: " + shownPath + ": no backup copy could be made at " +
                         shownPath +
                         ".bak: the name was taken over by someone else; nothing "
                         "was changed\n");
    EXPECT_EQ(readBytes(path), original());
    // Nothing of theirs is removed, and the tool's own copy is where they
    // put it.
    EXPECT_EQ(readBytes(path.string() + ".bak"), kTheirs);
    EXPECT_EQ(readBytes(folder.root() / "moved aside"), original());
  }
}

// What the file's own write came to, and what becomes of the copy: kept
// and named in the report where the write changed the file or may have
// damaged it (the copy is then the only whole original), removed where
// the run changed nothing.
int writes = 0;
int flushes = 0;
void failTheRewrite() {
  // The first write is the copy's.
  testing_support::onWrite([](std::size_t&) { return ++writes == 2; });
}
void failTheRewriteAndTheRestore() {
  testing_support::onWrite([](std::size_t& bytes) {
    if (++writes == 2) {
      bytes /= 2;  // half of the rewrite goes out; all that follows fails
      return false;
    }
    return writes > 2;
  });
  testing_support::onSetSize([] { return writes >= 2; });
}
void failEveryFlushAfterTheCopys() {
  testing_support::onFlush([] { return ++flushes >= 2; });
}
// Another program takes the file's name away just before the rewrite
// looks at the path (here: the look finds nothing there).
bool pathGone = false;
#ifdef _WIN32
HANDLE WINAPI nothingAtThePath(LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE like) {
  // The look at what a path names asks for no access at all.
  if (pathGone && access == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return testing_support::realCalls().CreateFileW(path, access, share, security, disposition,
                                                  flags, like);
}
#else
int nothingAtThePath(const char* path, struct stat* info) {
  if (pathGone) {
    errno = ENOENT;
    return -1;
  }
  return testing_support::realCalls().stat(path, info);
}
#endif
void changeThePathBeforeTheWrite() {
  pathGone = false;
  platform::systemCalls.pauseAt = [](platform::Moment at) {
    pathGone = pathGone || at == platform::Moment::RewriteLocked;
  };
#ifdef _WIN32
  platform::systemCalls.CreateFileW = nothingAtThePath;
#else
  platform::systemCalls.stat = nothingAtThePath;
#endif
}
#ifndef _WIN32
// Another program's descriptor, open before the run (so no lease makes it
// wait), changes a byte the tool wrote once the rewrite is flushed.
int otherDescriptor = -1;
void writeOverTheUpdateOnceFlushed() {
  platform::systemCalls.pauseAt = [](platform::Moment at) {
    if (at == platform::Moment::Flushed) {
      (void)!::pwrite(otherDescriptor, "#", 1, static_cast<off_t>(fullUpdate().rfind("Keyword_")));
    }
  };
}
#endif

TEST(BackupMoments, TheReportNamesTheCopyWhileItIsThere) {
  const struct {
    const char* name;
    void (*fault)();
    std::string line;  // after "keyword-updater: PATH: "; "%B": the copy
    bool copyKept;
  } cases[] = {
      {"the write fails, the original is put back", failTheRewrite,
       "could not be written; nothing was changed", false},
      {"the write fails and so does the restore", failTheRewriteAndTheRestore,
       "could not be written, and restoring its original content failed too; the original is "
       "kept in %B",
       true},
      {"the restore is not flushed", failEveryFlushAfterTheCopys,
       "could not be written; its original content was written back, but flushing it to the "
       "device failed; the original is kept in %B",
       true},
      {"the path changed before the write", changeThePathBeforeTheWrite,
       "was changed by another program while it was being updated; nothing was written", false},
#ifndef _WIN32
      {"another program wrote over the update", writeOverTheUpdateOnceFlushed,
       "another program wrote the file while it was being updated; check the file; the original "
       "is kept in %B",
       true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"a.prefs", original());
    const std::string shownPath = platform::utf16ToUtf8(toText(path));
    std::string line = c.line;
    if (const std::size_t at = line.find("%B"); at != std::string::npos) {
      line.replace(at, 2, shownPath + ".bak");
    }
#ifndef _WIN32
    otherDescriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
#endif
    writes = 0;
    flushes = 0;
    testing_support::ToolRun r;
    {
      const testing_support::ScopedFault fault(c.fault);
      r = runTool({u"-b", toText(path)});
    }
#ifndef _WIN32
    ::close(otherDescriptor);
#endif
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "keyword-updater: " + shownPath + ": " + line + "\n");
    if (c.copyKept) {
      EXPECT_EQ(shown(readBytes(path.string() + ".bak")), shown(original()));
      EXPECT_EQ(copiesIn(folder.root()).size(), 1U);
    } else {
      EXPECT_EQ(shown(readBytes(path)), shown(original()));
      EXPECT_TRUE(copiesIn(folder.root()).empty());
    }
  }
}

}  // namespace
