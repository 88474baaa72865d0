// The command-line tool run in-process, its streams collected.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// `input`: what standard input holds, for the path "-".
ToolRun runTool(const std::vector<std::u16string>& arguments, const std::string& input = {});

}  // namespace testing_support
