// The tool, natively or as the Windows build under Wine, stopped at an
// exact moment of its rewrite while a script plays another program, or
// sends it a signal or a console event:
//   pause_at_moment MOMENT PATH
// MOMENT is where the rewrite stops: locked (the rewrite lock just taken),
// path (the path just found as read), checked (the bytes to replace just
// found as read, the first write next), below (the blocks below the old
// end written, the growth next), grown (the new bytes written, the cut
// next), cut (cut to the new size, the flush next), flushed (the read-back
// next) or restored (the first flush made to fail, the old bytes written
// back, the restore's look at the size and its cut next). There it makes
// PATH.paused and stays stopped until PATH.go exists (the script makes it
// once its deed is done), so the deed lands at that moment, whatever the
// scheduler does. On Windows it holds the console's events as the tool
// does, and makes PATH.held when one waits for the file to be whole.
// Prints "exit N" (the tool's exit code); the tool's report goes to
// stderr. Exit 0 when the tool ran and stopped at the moment, 1 when the
// moment never came or the script never said go, 2 on bad arguments.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "cli/command_line_tool.h"
#include "platform/file_io.h"
#include "platform/system_calls.h"

namespace {

using platform::Moment;

struct Named {
  std::string_view name;
  Moment moment;
};
constexpr Named kMoments[] = {
    {"locked", Moment::RewriteLocked}, {"path", Moment::PathChecked},
    {"checked", Moment::BytesChecked}, {"below", Moment::BelowOldEnd},
    {"grown", Moment::BeforeCut},      {"cut", Moment::Cut},
    {"flushed", Moment::Flushed},      {"restored", Moment::RestoreWritten},
};

Moment moment = Moment::BytesChecked;
std::filesystem::path file;
platform::SystemCalls real;
bool flushFailed = false;
bool came = false;
bool toldToGo = false;

std::filesystem::path beside(const char* suffix) {
  std::filesystem::path marker = file;
  marker += suffix;
  return marker;
}

// For "restored": the first flush fails, so that the write is put back.
#ifdef _WIN32
BOOL WINAPI failFirstFlush(HANDLE handle) {
  if (!flushFailed) {
    flushFailed = true;
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return real.FlushFileBuffers(handle);
}
#else
int failFirstFlush(int descriptor) {
  if (!flushFailed) {
    flushFailed = true;
    errno = EIO;
    return -1;
  }
  return real.fsync(descriptor);
}
#endif

void pauseHere(Moment at) {
  if (at == Moment::EndHeld) {
    // On the console handler's thread.
    std::ofstream(beside(".held")).put('\n');
    return;
  }
  if (at != moment || came) {
    return;
  }
  came = true;
  std::ofstream(beside(".paused")).put('\n');
  // Bounded far beyond Wine's start-up and the script's deed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::error_code error;
  while (!(toldToGo = std::filesystem::exists(beside(".go"), error)) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Named* chosen = nullptr;
  for (const Named& named : kMoments) {
    if (argc == 3 && named.name == argv[1]) {
      chosen = &named;
    }
  }
  if (chosen == nullptr) {
    std::fputs("usage: pause_at_moment locked|path|checked|below|grown|cut|flushed|restored PATH\n",
               stderr);
    return 2;
  }
  moment = chosen->moment;
  file = argv[2];
#ifdef _WIN32
  platform::holdConsoleEndsWhileWriting();
#endif
  real = platform::systemCalls;
  platform::systemCalls.pauseAt = pauseHere;
  if (moment == Moment::RestoreWritten) {
#ifdef _WIN32
    platform::systemCalls.FlushFileBuffers = failFirstFlush;
#else
    platform::systemCalls.fsync = failFirstFlush;
#endif
  }
  std::string out;
  std::string err;
  const int code = cli::runCommandLine({file.u16string()}, out, err);
  platform::systemCalls = real;
  std::fputs(err.c_str(), stderr);
  if (!came || !toldToGo) {
    std::fprintf(stderr, "pause_at_moment: %s\n",
                 came ? "the script never said go" : "the moment never came");
    return 1;
  }
  std::printf("exit %d\n", code);
  return 0;
}
