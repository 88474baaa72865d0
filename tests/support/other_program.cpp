/*
 * Runs a given action as a second program beside the tool and brings its verdict back. Natively a
 * forked child does it: a one-off action answers by its exit status, a holder over one pipe while
 * it waits on another. On Windows the action runs in the caller, finished before startOther
 * returns.
 */
#include "tests/support/other_program.h"

#include "tests/support/system_call_faults.h"
#include "update/outcome.h"

#include <fstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace testing_support {

#ifdef _WIN32
OtherProgram startOther(const std::function<bool()>& act, std::chrono::milliseconds) {
  OtherProgram other;
  other.done = true;
  other.succeeded = act();
  return other;
}

bool finishOther(OtherProgram& other) {
  return other.succeeded;
}
#else
namespace {
// With WNOHANG, waitpid gives 0 while the child still runs; `other` then stays as it was and can
// be reaped later. A child ended by a signal is done but not succeeded.
bool reap(OtherProgram& other, int options) {
  int status = 0;
  if (::waitpid(static_cast<pid_t>(other.process), &status, options) !=
      static_cast<pid_t>(other.process)) {
    return false;
  }
  other.process = -1;
  other.done = true;
  other.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}
}  // namespace

OtherProgram startOther(const std::function<bool()>& act, std::chrono::milliseconds patience) {
  OtherProgram other;
  const pid_t child = ::fork();
  // The child leaves by _exit, so the test program's exit handlers and copied stdio buffers are
  // not run or flushed a second time.
  if (child == 0) {
    // The other program's own I/O is not the tool's: the real calls in it.
    useRealCalls();
    ::_exit(act() ? 0 : 1);
  }
  if (child < 0) {
    return other;
  }
  other.process = child;
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!reap(other, WNOHANG) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return other;
}

bool finishOther(OtherProgram& other) {
  if (other.process != -1) {
    reap(other, 0);
  }
  return other.succeeded;
}

Holder startHolder(const std::function<bool()>& take) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0) {
    return {};
  }
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    useRealCalls();
    const char taken = take() ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    // Blocks with the hold kept until letGo writes its byte. Closing the parent's end alone would
    // not wake it: the child has its own copy of the write end.
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  // Stays 'n' if the child ends without answering: the parent's write end is closed, so the read
  // gives 0 instead of blocking.
  char taken = 'n';
  const bool said = child > 0 && ::read(ready[0], &taken, 1) == 1;
  ::close(ready[0]);
  Holder holder{child, release[1], said && taken == 'y'};
  if (!holder.holds) {
    letGo(holder);
  }
  return holder;
}

void letGo(Holder& holder) {
  if (holder.process > 0) {
    (void)!::write(holder.tell, "x", 1);
    // Its descriptors are closed, and with them its hold, once it is
    // reaped.
    ::waitpid(static_cast<pid_t>(holder.process), nullptr, 0);
  }
  if (holder.tell >= 0) {
    ::close(holder.tell);
  }
  // Process and descriptor go back to -1, so a second letGo does nothing.
  holder = {};
}
#endif

const std::string kAppendedGroup = "[Appended]\r\nKey = 1\r\n";

bool appendGroup(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << kAppendedGroup;
  // Closed before good() is asked, so that a failed flush shows.
  out.close();
  return out.good();
}

bool overwriteKeepingSize(const std::filesystem::path& path, std::size_t at) {
  // `in` beside `out` keeps the contents; `out` alone would empty the file.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(at));
  file.write("XXXXXXXXXX", 10);
  file.close();
  return file.good();
}

std::string appendedOutcomeProblem(int code, const std::string& err, const std::string& now,
                                   const std::string& original, const std::string& update) {
  if (code == update::kExitUpdated) {
    return now == update + kAppendedGroup ? ""
                                          : "exit 0, but the file is not the update and the line";
  }
  if (code != update::kExitNotWritten) {
    return "exit " + std::to_string(code) + ": " + err;
  }
  if (err.find("nothing was written") == std::string::npos) {
    return "exit 3 without \"nothing was written\": " + err;
  }
  return now == original + kAppendedGroup ? ""
                                          : "exit 3, but the file is not the original and the line";
}

}  // namespace testing_support
