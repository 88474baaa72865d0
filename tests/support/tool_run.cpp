/*
 * Runs the tool with a string served as its standard input, then gathers its output into a
 * ToolRun.
 */
#include "tests/support/tool_run.h"

#include <algorithm>

#include "cli/command_line_tool.h"
#include "platform/file_io.h"

namespace testing_support {

ToolRun runTool(const std::vector<std::u16string>& arguments, const std::string& input) {
  ToolRun run;
  cli::ToolOutput output;
  run.code = cli::runCommandLine(
      arguments,
      [&input] {
        // Copies the input only when the tool asks for it.
        cli::StandardInput read;
        read.bytes = platform::allocateReadBuffer(input.size());
        std::copy(input.begin(), input.end(), read.bytes.get());
        read.size = input.size();
        return read;
      },
      output);
  // In run.out these bytes come before the tool's text.
  for (const std::string_view piece : output.bytes) {
    run.out += piece;
  }
  run.out += output.out;
  run.err = output.err;
  return run;
}

}  // namespace testing_support
