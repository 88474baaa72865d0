// The headless front end: the same pass as the Windows program, driven by
// arguments, reporting through exit codes and standard streams.
#pragma once

#include <string>
#include <vector>

namespace app {

enum ExitCode : int {
  kExitUpdated = 0,     // merged and written (or, with --dry-run, merged)
  kExitBadList = 1,     // the keyword list is missing or damaged
  kExitBadPath = 2,     // wrong arguments, or a path that is no usable file
  kExitNotWritten = 3,  // read-only, or the write failed; file unchanged
};

// Runs the tool on `arguments` (without the program name). Text for the
// user goes to `out` and `err` as UTF-8.
int runCommandLine(const std::vector<std::u16string>& arguments, std::string& out,
                   std::string& err);

}  // namespace app
