#include "tests/support/tool_run.h"

#include "app/command_line_tool.h"

namespace testing_support {

ToolRun runTool(const std::vector<std::u16string>& arguments) {
  ToolRun run;
  run.code = app::runCommandLine(arguments, run.out, run.err);
  return run;
}

}  // namespace testing_support
