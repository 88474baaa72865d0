// The headless front end: the same pass as the Windows program, driven by
// arguments, reporting through exit codes and standard streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "update/outcome.h"
#include "update/update.h"

namespace cli {

// Standard input read whole, for the path "-".
enum class InputRead : std::uint8_t {
  Read,
  Failed,    // a read failed
  TooLarge,  // more than memory holds
};
struct StandardInput {
  InputRead result = InputRead::Read;
  platform::ReadBuffer bytes;  // Read: `size` bytes, from platform::allocateReadBuffer
  std::size_t size = 0;
  std::int64_t knownSize = -1;  // TooLarge: what the input held at least
};
using ReadInput = std::function<StandardInput()>;

// The two streams the tool's own text goes to.
enum class Channel : std::uint8_t { Out, Err };

// Where the caller takes the tool's text as soon as it is known: each
// file's lines once it is done with, and the line that says a wait has
// begun when it begins. `say` must write and flush `text` at once.
struct Speaker {
  void (*say)(void* context, Channel channel, std::string_view text) = nullptr;
  void* context = nullptr;
};

// What a run leaves for the standard streams: text for the user (UTF-8)
// and, for the path "-" in an update that went well, the bytes a real run
// would leave in the file, as pieces viewing `filter`, which holds them.
// Writing them is the caller's job: `bytes` first, and the run is a
// success only once every one of them reached stdout and was flushed;
// else the caller says outputLost instead of `err` and ends with
// kExitReportLost, as it does when `out` or `err` cannot be written.
//
// With a `speaker`, every file's lines and the wait's line go to it as
// they come, in turn, and `out` and `err` keep only what is said once
// before or after the files (help, bad arguments, the report of "-",
// which follows its bytes). Without one, everything is joined in them.
struct ToolOutput {
  std::string out;
  std::string err;
  Speaker speaker;
  update::Update filter;
  std::span<const std::string_view> bytes;
};

// Runs the tool on `arguments` (without the program name). `readInput`
// gives the content of the path "-".
int runCommandLine(const std::vector<std::u16string>& arguments, const ReadInput& readInput,
                   ToolOutput& output);

// The same with nothing on standard input, the bytes of "-" and the text
// for stdout joined in `out`.
int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err);

// Of two exit codes, the more serious, for a run on several files and for
// a report that could not be written: 3 (a write failed or was refused;
// the one code where a file may not be as it was or as it should be),
// then 2 (an unusable path), 1 (the keyword list), 5 (--check: a real run
// would change the file), 4 (the report was lost), 0.
int moreSerious(int first, int second);

// The line said instead of the report when the bytes of "-" did not all
// reach stdout; `reason` in the system's words.
std::string outputLost(std::u16string_view reason);

}  // namespace cli
