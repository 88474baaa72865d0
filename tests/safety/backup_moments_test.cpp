// The backup copy (-b) at exact moments of its making. A run killed while
// the copy is being written, or once written and not yet flushed, leaves
// no file under any of the copy's names (a temporary one, where the system
// needs one, is never taken for a copy), and the next run makes the first
// copy whole. A name taken by another program while the copy is made is
// passed over, never replaced.
//
// The killed run is a process of its own that kills itself at the moment
// (SIGKILL natively; TerminateProcess on Windows, where this program runs
// again as the child): nothing of the tool runs after it, as when it is
// killed from outside.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "tests/support/fault_hooks.h"
#include "tests/support/temp_files.h"
#include "tests/support/tool_run.h"

namespace {

using platform::FileOp;
using testing_support::readBytes;
using testing_support::runTool;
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

// The moment a run is killed at: the `count`th call of `op` (the copy is
// made before the file is rewritten, so the first writes and the first
// flush are the copy's). `halfFirst`: the copy's first write puts half its
// bytes, so that the copy is half written when the next one comes.
struct Moment {
  const char* name;
  FileOp op;
  int count;
  bool halfFirst;
};

const Moment kMoments[] = {
    {"half the copy written", FileOp::Write, 2, true},
    {"the copy written, its flush next", FileOp::Flush, 1, false},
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

bool killAtMoment(FileOp op, std::size_t& bytes) {
  if (op != moment->op) {
    return false;
  }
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
  platform::setFaultHook(killAtMoment);
  (void)runTool({u"-q", u"-b", toText(path)});
  platform::setFaultHook(nullptr);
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
      EXPECT_TRUE(name == "a.prefs" || name.starts_with(".a.prefs.bak.tmp"))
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
bool takeTheName(FileOp op, std::size_t&) {
  if (op == FileOp::Flush && calls++ == 0) {
    testing_support::writeBytes(takenName, "another program's file\n");
  }
  return false;
}

TEST(BackupMoments, ANameTakenMeanwhileIsPassedOverNeverReplaced) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"a.prefs", original());
  takenName = path.string() + ".bak";
  calls = 0;
  testing_support::ToolRun r;
  {
    const testing_support::ScopedFaultHook hook(takeTheName);
    r = runTool({u"-b", toText(path)});
  }
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readBytes(takenName), "another program's file\n");
  EXPECT_EQ(readBytes(path.string() + ".bak.1"), original());
  EXPECT_TRUE(r.out.ends_with("; the original is kept in " + path.string() + ".bak.1\n")) << r.out;
  EXPECT_EQ(readBytes(path), fullUpdate());
  EXPECT_EQ(copiesIn(folder.root()).size(), 2U);
}

}  // namespace
