// The tool, natively or as the Windows build under Wine, stopped at an
// exact moment of its rewrite while a script plays another program:
//   pause_at_moment MOMENT PATH
// MOMENT is where the rewrite stops: checked (the bytes to replace just
// found as read, the first write next), below (the blocks below the old
// end written, the growth next), grown (the new bytes written, the cut
// next), cut (cut to the new size, the flush next) or flushed (the
// read-back next). There it makes PATH.paused and stays stopped until
// PATH.go exists (the script makes it once its deed is done), so the deed
// lands at that moment, whatever the scheduler does. Prints "exit N" (the
// tool's exit code); the tool's report goes to stderr. Exit 0 when the
// tool ran and stopped at the moment, 1 when the moment never came or the
// script never said go, 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "cli/command_line_tool.h"
#include "platform/system_calls.h"

namespace {

using platform::Moment;

Moment moment = Moment::BytesChecked;
std::filesystem::path file;
bool came = false;
bool toldToGo = false;

std::filesystem::path beside(const char* suffix) {
  std::filesystem::path marker = file;
  marker += suffix;
  return marker;
}

void pauseHere(Moment at) {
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
  if (argc != 3) {
    std::fputs("usage: pause_at_moment checked|below|grown|cut|flushed PATH\n", stderr);
    return 2;
  }
  const std::string_view at = argv[1];
  if (at == "checked") {
    moment = Moment::BytesChecked;
  } else if (at == "below") {
    moment = Moment::BelowOldEnd;
  } else if (at == "grown") {
    moment = Moment::BeforeCut;
  } else if (at == "cut") {
    moment = Moment::Cut;
  } else if (at == "flushed") {
    moment = Moment::Flushed;
  } else {
    std::fprintf(stderr, "pause_at_moment: no moment %s\n", argv[1]);
    return 2;
  }
  file = argv[2];
  const platform::SystemCalls real = platform::systemCalls;
  platform::systemCalls.pauseAt = pauseHere;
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
