#include "tests/support/other_program.h"

#include "app/exit_codes.h"
#include "tests/support/system_call_faults.h"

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
#endif

const std::string kAppendedGroup = "[Appended]\r\nKey = 1\r\n";

bool appendGroup(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << kAppendedGroup;
  out.close();
  return out.good();
}

bool overwriteKeepingSize(const std::filesystem::path& path, std::size_t at) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(at));
  file.write("XXXXXXXXXX", 10);
  file.close();
  return file.good();
}

std::string appendedOutcomeProblem(int code, const std::string& err, const std::string& now,
                                   const std::string& original, const std::string& update) {
  if (code == app::kExitUpdated) {
    return now == update + kAppendedGroup ? ""
                                          : "exit 0, but the file is not the update and the line";
  }
  if (code != app::kExitNotWritten) {
    return "exit " + std::to_string(code) + ": " + err;
  }
  if (err.find("nothing was written") == std::string::npos) {
    return "exit 3 without \"nothing was written\": " + err;
  }
  return now == original + kAppendedGroup ? ""
                                          : "exit 3, but the file is not the original and the line";
}

}  // namespace testing_support
