// A native instance of the tool held at an exact moment of its rewrite
// while another program (a second instance, the Windows tool under Wine)
// opens the file, so that what a race would leave to chance is certain:
//   hold_at_moment MOMENT UNTIL PATH -- COMMAND [ARGUMENTS...]
// MOMENT is where the rewrite stops: locked (the rewrite byte and the
// lease just taken), checked (the path just found as read), write (the
// first write of the new bytes, about to be made), cut (written, the cut
// next) or flushed. There COMMAND is started and the rewrite
// stays stopped until (UNTIL) "refused": COMMAND's open has met the
// rewrite's lease (the kernel has begun to break it); or "exit": COMMAND
// has ended. Then the rewrite goes on, and COMMAND is waited for.
// Prints one line: "native N other M other-seconds S" (the exit codes, and
// COMMAND's run time by a steady clock); the native instance's report goes
// to stderr, COMMAND's streams are its own. Exit 0 when both ran, 1 when
// the moment never came, or (refused) no lease was held or COMMAND ended
// before its open met the lease; 2 on bad arguments.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/command_line_tool.h"
#include "platform/system_calls.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Moment;

// The real calls: the tool's own once it goes on, and the command's.
const platform::SystemCalls kRealCalls = platform::systemCalls;

std::optional<Moment> moment = Moment::RewriteLocked;  // none: the first write
bool untilRefused = true;
std::filesystem::path file;
std::vector<char*> command;

bool came = false;
const char* problem = nullptr;
pid_t other = -1;
int otherStatus = 0;
bool otherEnded = false;
Clock::time_point otherStarted;
Clock::duration otherTook{};

// The descriptor the tool reads and writes the file by: the only one of
// this process that reaches it.
int toolDescriptor() {
  std::error_code error;
  const auto wanted = std::filesystem::canonical(file, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code readError;
    const auto target = std::filesystem::read_symlink(entry.path(), readError);
    if (!readError && target == wanted) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

bool reapOther(int options) {
  if (otherEnded) {
    return true;
  }
  if (::waitpid(other, &otherStatus, options) == other) {
    otherEnded = true;
    otherTook = Clock::now() - otherStarted;
  }
  return otherEnded;
}

void holdHere(std::optional<Moment> at) {
  if (at != moment || came) {
    return;
  }
  came = true;
  const int descriptor = toolDescriptor();
  if (untilRefused && (descriptor < 0 || ::fcntl(descriptor, F_GETLEASE) != F_WRLCK)) {
    problem = "the native instance holds no lease on the file";
    return;
  }
  otherStarted = Clock::now();
  other = ::fork();
  if (other == 0) {
    platform::systemCalls = kRealCalls;
    ::execvp(command[0], command.data());
    std::perror("hold_at_moment: cannot start the command");
    ::_exit(127);
  }
  if (other < 0) {
    problem = "the command cannot be started";
    return;
  }
  // Bounded far beyond Wine's start-up and the tool's own wait.
  const Clock::time_point until = otherStarted + std::chrono::seconds(120);
  while (Clock::now() < until) {
    if (reapOther(WNOHANG)) {
      if (untilRefused) {
        problem = "the command ended before its open met the lease";
      }
      return;
    }
    // A break under way shows as the type the lease is being broken to.
    if (untilRefused && ::fcntl(descriptor, F_GETLEASE) != F_WRLCK) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  problem = "the command neither met the lease nor ended within 120 s";
}

ssize_t holdAtTheWrite(int descriptor, const void* data, size_t size) {
  holdHere(std::nullopt);
  return kRealCalls.write(descriptor, data, size);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() < 5 || arguments[3] != "--") {
    std::fputs(
        "usage: hold_at_moment locked|checked|write|cut|flushed refused|exit PATH -- COMMAND...\n",
        stderr);
    return 2;
  }
  const std::string_view at = arguments[0];
  if (at == "locked") {
    moment = Moment::RewriteLocked;
  } else if (at == "checked") {
    moment = Moment::PathChecked;
  } else if (at == "write") {
    moment = std::nullopt;
  } else if (at == "cut") {
    moment = Moment::BeforeCut;
  } else if (at == "flushed") {
    moment = Moment::Flushed;
  } else {
    std::fprintf(stderr, "hold_at_moment: no moment %s\n", argv[1]);
    return 2;
  }
  if (arguments[1] != "refused" && arguments[1] != "exit") {
    std::fprintf(stderr, "hold_at_moment: no condition %s\n", argv[2]);
    return 2;
  }
  untilRefused = arguments[1] == "refused";
  file = argv[3];
  command.assign(argv + 5, argv + argc);
  command.push_back(nullptr);

  platform::systemCalls.pauseAt = [](Moment reached) { holdHere(reached); };
  platform::systemCalls.write = holdAtTheWrite;
  std::string out;
  std::string err;
  const int native = cli::runCommandLine({file.u16string()}, out, err);
  platform::systemCalls = kRealCalls;
  std::fputs(err.c_str(), stderr);
  if (other > 0) {
    reapOther(0);
  }
  if (!came) {
    problem = "the moment never came";
  }
  if (problem != nullptr) {
    std::fprintf(stderr, "hold_at_moment: %s\n", problem);
    return 1;
  }
  const int code = WIFEXITED(otherStatus) ? WEXITSTATUS(otherStatus) : 128 + WTERMSIG(otherStatus);
  std::printf("native %d other %d other-seconds %.2f\n", native, code,
              std::chrono::duration<double>(otherTook).count());
  return 0;
}
