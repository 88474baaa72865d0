// The backup copy (-b) at exact moments of its making. A run killed while
// the copy is being written, or once written and not yet flushed, leaves
// no file under any of the copy's names (a temporary one, where the system
// needs one, is never taken for a copy), and the next run makes the first
// copy whole. A name taken by another program while the copy is made is
// passed over, never replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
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

// The moment a run is stopped at: the `count`th call of `op` (the copy is
// made before the file is rewritten, so the first writes and the first
// flush are the copy's). `halfFirst`: the first Write of the copy puts half
// its bytes, so that the copy is half written when the next one comes.
struct Moment {
  const char* name;
  FileOp op;
  int count;
  bool halfFirst;
};

Moment moment{};
int calls = 0;
int toParent = -1;
int fromParent = -1;

// Tells the parent the moment has come, then waits for a word it never
// sends: the parent kills this process here.
bool stopAtMoment(FileOp op, std::size_t& bytes) {
  if (op == FileOp::Write && moment.halfFirst && calls == 0 && moment.op == FileOp::Write) {
    bytes /= 2;
  }
  if (op != moment.op || ++calls != moment.count) {
    return false;
  }
  const char here = 1;
  if (::write(toParent, &here, 1) == 1) {
    char never = 0;
    (void)::read(fromParent, &never, 1);
  }
  ::_exit(2);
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

TEST(BackupMoments, AKilledRunLeavesNoPartCopyAndTheNextMakesTheFirstWhole) {
  const Moment moments[] = {
      {"half the copy written", FileOp::Write, 2, true},
      {"the copy written, its flush next", FileOp::Flush, 1, false},
  };
  for (const Moment& at : moments) {
    SCOPED_TRACE(at.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"a.prefs", original());
    int up[2];
    int down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(up[0]);
      ::close(down[1]);
      moment = at;
      calls = 0;
      toParent = up[1];
      fromParent = down[0];
      platform::setFaultHook(stopAtMoment);
      (void)runTool({u"-q", u"-b", toText(path)});
      ::_exit(3);  // the moment never came
    }
    ::close(up[1]);
    ::close(down[0]);
    char came = 0;
    const bool reached = ::read(up[0], &came, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(up[0]);
    ::close(down[1]);
    ASSERT_TRUE(reached) << "the run ended before the moment";
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(readBytes(path), original());
    for (const auto& copy : copiesIn(folder.root())) {
      ADD_FAILURE() << "a file under a copy's name: " << copy;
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
  EXPECT_NE(r.out.find("The original was kept in " + path.string() + ".bak.1."), std::string::npos)
      << r.out;
  EXPECT_EQ(readBytes(path), fullUpdate());
  EXPECT_EQ(copiesIn(folder.root()).size(), 2U);
}

}  // namespace
