#include "tests/support/tool_run.h"

#include "cli/command_line_tool.h"

namespace testing_support {

ToolRun runTool(const std::vector<std::u16string>& arguments, const std::string& input) {
  ToolRun run;
  run.code = cli::runCommandLine(
      arguments,
      [&input](std::string& bytes) {
        bytes = input;
        return true;
      },
      run.out, run.err);
  return run;
}

}  // namespace testing_support
