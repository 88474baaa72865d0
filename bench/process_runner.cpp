// kwu-bench-run: the whole-process benchmark's timer (scripts/bench-process.sh).
//
//   kwu-bench-run OUT_CSV CASE INPUT RUN_FILE ROUNDS -- NAME PROGRAM [ARG...] [-- NAME ...]...
//
// Runs every command once per round, in an order that turns round from one
// round to the next (A B C, B C A, ...), so that a slow spell of a shared
// machine falls on all of them alike. Before each run, outside the timing,
// RUN_FILE is made afresh from INPUT (a new file, copied inside the kernel
// and flushed to the device): the tool and the floor change it, and every
// command starts from the same clean file in the page cache. An argument
// "{file}" stands for RUN_FILE.
//
// Timed: from just before the command is spawned to the moment it has been
// reaped, on the monotonic clock. The process's own accounting from wait4
// gives CPU time in user and kernel mode, peak resident memory and minor
// page faults. The runner is linked statically and keeps little memory,
// since what a spawned child inherits until it executes its program counts
// towards the child's peak. Appends one CSV line per run:
// case,command,repetition,seconds,max_rss_kib,user_seconds,system_seconds,
// minor_faults,file_bytes
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Command {
  const char* name = nullptr;
  std::vector<char*> argv;  // null-terminated
};

struct Run {
  double seconds = 0;
  rusage usage{};
};

bool fail(const char* what, const char* detail) {
  std::fprintf(stderr, "kwu-bench-run: %s %s: %s\n", what, detail, std::strerror(errno));
  return false;
}

// RUN_FILE as a new file with INPUT's bytes, on the device.
bool freshCopy(const char* input, const char* runFile) {
  const int from = ::open(input, O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    return fail("cannot open", input);
  }
  struct stat status {};
  ::fstat(from, &status);
  ::unlink(runFile);
  const int to = ::open(runFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (to < 0) {
    ::close(from);
    return fail("cannot create", runFile);
  }
  off_t left = status.st_size;
  bool copied = true;
  while (left > 0) {
    const ssize_t moved =
        ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
    if (moved < 0 && errno == EINTR) {
      continue;
    }
    if (moved <= 0) {
      copied = fail("cannot copy to", runFile);
      break;
    }
    left -= moved;
  }
  ::close(from);
  const bool flushed = copied && ::fsync(to) == 0;
  return ::close(to) == 0 && flushed;
}

double now() {
  timespec at{};
  ::clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
}

bool runOnce(const Command& command, posix_spawn_file_actions_t& quiet, Run& run) {
  pid_t child = 0;
  const double start = now();
  const int spawned =
      ::posix_spawn(&child, command.argv[0], &quiet, nullptr, command.argv.data(), environ);
  if (spawned != 0) {
    errno = spawned;
    return fail("cannot start", command.argv[0]);
  }
  int status = 0;
  while (::wait4(child, &status, 0, &run.usage) < 0) {
    if (errno != EINTR) {
      return fail("cannot wait for", command.argv[0]);
    }
  }
  run.seconds = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kwu-bench-run: %s (%s) ended with status %d\n", command.name,
                 command.argv[0], status);
    return false;
  }
  return true;
}

double secondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9 || std::string_view(argv[6]) != "--") {
    std::fprintf(stderr,
                 "usage: kwu-bench-run OUT_CSV CASE INPUT RUN_FILE ROUNDS -- NAME PROGRAM [ARG...]"
                 " [-- NAME PROGRAM [ARG...]]...\n");
    return 2;
  }
  const char* outPath = argv[1];
  const char* caseName = argv[2];
  const char* input = argv[3];
  char* runFile = argv[4];
  const int rounds = std::atoi(argv[5]);
  std::vector<Command> commands;
  for (int at = 6; at < argc; ++at) {
    if (std::string_view(argv[at]) == "--") {
      if (at + 2 >= argc) {
        std::fprintf(stderr, "kwu-bench-run: a command needs a name and a program\n");
        return 2;
      }
      commands.push_back({argv[at + 1], {}});
      ++at;
      continue;
    }
    commands.back().argv.push_back(std::string_view(argv[at]) == "{file}" ? runFile : argv[at]);
  }
  for (Command& command : commands) {
    command.argv.push_back(nullptr);
  }
  struct stat status {};
  if (::stat(input, &status) != 0) {
    fail("cannot read", input);
    return 1;
  }
  std::FILE* out = std::fopen(outPath, "a");
  if (out == nullptr) {
    fail("cannot append to", outPath);
    return 1;
  }
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

  const std::size_t count = commands.size();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const Command& command = commands[(i + static_cast<std::size_t>(round)) % count];
      Run run;
      if (!freshCopy(input, runFile) || !runOnce(command, quiet, run)) {
        return 1;
      }
      std::fprintf(out, "%s,%s,%d,%.6f,%ld,%.6f,%.6f,%ld,%lld\n", caseName, command.name, round,
                   run.seconds, run.usage.ru_maxrss, secondsOf(run.usage.ru_utime),
                   secondsOf(run.usage.ru_stime), run.usage.ru_minflt,
                   static_cast<long long>(status.st_size));
    }
    std::fflush(out);
  }
  ::unlink(runFile);
  return std::fclose(out) == 0 ? 0 : 1;
}
